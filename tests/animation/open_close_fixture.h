// The workspace of the controller tests with the open/close panel added: Open and Close
// buttons bound to OpenCloseAnimController (as the screen binds them), the two size sliders
// with their adapters, the resize container and the slider limiter.
#pragma once
#include <string>

#include "app/animation/OpenCloseAnimController.h"
#include "app/animation/register.h"
#include "app/workspace/ResizeContainer.h"
#include "app/workspace/SliderLimiter.h"
#include "engine/ui/widgets.h"
#include "tests/workspace/controller_fixture.h"

namespace sv::app {

namespace animtest {

struct Panel : sv::app::wstest::Workspace {
  sv::app::OpenCloseAnimController* oc = nullptr;
  sv::ui::Button *openButton = nullptr, *closeButton = nullptr;
  sv::ui::Slider *width = nullptr, *height = nullptr;
  sv::app::ResizeContainer* resize = nullptr;
  sv::app::SliderLimiter* limiter = nullptr;

  explicit Panel(const std::string& menu_json = R"({"name": "Root"})") : Workspace(menu_json) {
    sv::app::register_animation_types();
    width = &widthSlider->add_component<sv::ui::Slider>();
    height = &heightSlider->add_component<sv::ui::Slider>();
    width->on_value_changed.bindings.push_back({widthAdapter, "SetWidth", {}});
    height->on_value_changed.bindings.push_back({heightAdapter, "SetHeight", {}});

    sv::Node& anim = scene.create_node("AnimPanel", arMenu);
    oc = &anim.add_component<sv::app::OpenCloseAnimController>();
    openButton = &scene.create_node("OpenButton", &anim).add_component<sv::ui::Button>();
    closeButton = &scene.create_node("CloseButton", &anim).add_component<sv::ui::Button>();
    openButton->on_click.bindings.push_back({oc, "Open", {}});
    closeButton->on_click.bindings.push_back({oc, "Close", {}});
    oc->openButton = openButton;
    oc->closeButton = closeButton;
    oc->spawnParent = spawn;
    oc->widthSlider = width;
    oc->heightSlider = height;
    c->openCloseControll = oc;

    sv::Node& widgets = scene.create_node("PanelWidgets");
    resize = &widgets.add_component<sv::app::ResizeContainer>();
    resize->sliders = {width, height};
    limiter = &heightSlider->add_component<sv::app::SliderLimiter>();
    limiter->modifies = {heightAdapter};
  }

  // The panel as a person sees it: each button hidden (H) or shown (S), interactable (i) or
  // not (l), and the sliders: "open=Hl close=Si sliders=i".
  std::string state() const {
    auto b = [](const sv::ui::Button* x) {
      return std::string(x->node().active_self() ? "S" : "H") + (x->interactable ? "i" : "l");
    };
    std::string s = width->interactable ? "i" : "l";
    if (height->interactable != width->interactable) s += "/height differs";
    return "open=" + b(openButton) + " close=" + b(closeButton) + " sliders=" + s;
  }
};

}  // namespace animtest

}  // namespace sv::app
