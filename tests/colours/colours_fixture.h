// A controller with the colour pickers built in code: one RAL row and one selector for each
// group digit 1 to 9, the inner-texture row two levels below its container, and swatch
// templates shaped as the screen's (toggle, first image, Click; a picture at child 0 of
// child 0 for texture swatches), in a scene with a frame loop.
#pragma once
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/catalogue/records.h"
#include "app/colours/ColorSetter.h"
#include "app/colours/RALSelector.h"
#include "app/colours/RalGroup.h"
#include "app/colours/TextureGroup.h"
#include "app/colours/register.h"
#include "app/colours/swatches.h"
#include "app/workspace/ARController.h"
#include "app/workspace/Click.h"
#include "engine/assets/packaged_resources.h"
#include "app/workspace/register.h"
#include "engine/assets/data_folder.h"
#include "engine/assets/packaged.h"
#include "engine/core/scene.h"
#include "engine/time/frame_loop.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"
#include "tests/support/temp_dir.h"

namespace sv::app {

namespace colourtest {

namespace fs = std::filesystem;

// Creates the parent folders first because std::ofstream opens files but does not make
// directories; folders that already exist are no error. The stream is a temporary, so the file is
// flushed and closed when the statement ends and can be read straight after.
inline void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Swatch templates sit in a scene of their own, which the frame loop is not given; the loop drives
// only the scene with the controller and rows. The scene is declared before the loop that is built
// on it, so it is also destroyed after it.
struct Pickers {
  sv::test::TempDir data{"sv-colours"};
  sv::Scene templates{true};
  sv::Scene scene;
  sv::FrameLoop loop{scene};
  ARController* c = nullptr;
  sv::Node* ral_swatch = nullptr;
  sv::Node* texture_swatch = nullptr;
  std::array<sv::app::RalGroup*, 9> rows{};
  std::array<sv::app::RALSelector*, 9> selectors{};
  sv::Node* inner_container = nullptr;
  sv::app::InnerTextureGroup* inner = nullptr;
  std::shared_ptr<item> it = std::make_shared<item>();

  // Runs no frame, so a test can still change the item, a prefab or a node's active flag before
  // the components first start.
  Pickers() {
    register_workspace_types();
    sv::app::register_colours_types();
    scene.make_active();
    sv::set_data_folder(data.path());
    write_file(data.path() / "menu.json", R"({"name": "Root"})");

    // RAL swatch: image and toggle on the root, the mark and the caption below.
    ral_swatch = &templates.create_node("RalSwatch");
    auto& image = ral_swatch->add_component<sv::ui::Image>();
    (void)image;
    auto& toggle = ral_swatch->add_component<sv::ui::Toggle>();
    ral_swatch->add_component<Click>();
    sv::Node& marker = templates.create_node("Marker", ral_swatch);
    // The mark is the child's image, not the root's: the root image carries the colour that a
    // press hands on.
    toggle.graphic = &marker.add_component<sv::ui::Image>();
    templates.create_node("Label", ral_swatch).add_component<sv::ui::Text>();

    texture_swatch = &templates.create_node("FabricSwatch");
    texture_swatch->add_component<sv::ui::Image>();
    texture_swatch->add_component<sv::ui::Toggle>();
    texture_swatch->add_component<Click>();
    sv::Node& frame = templates.create_node("Frame", texture_swatch);
    templates.create_node("Picture", &frame).add_component<sv::ui::Image>();

    c = &scene.create_node("Controller").add_component<ARController>();
    // The controller and the test share one item object, so edits made through it are what the
    // next refresh reads.
    c->item = it;
    sv::Node& panel = scene.create_node("RalPanel");
    for (int g = 1; g <= 9; ++g) {
      sv::Node& sel = scene.create_node("Selector" + std::to_string(g), &panel);
      selectors[g - 1] = &sel.add_component<sv::app::RALSelector>();
      // Arrays count from 0 and groups from 1: rows[8] and selectors[8] are group 9, the keys
      // starting with RAL9.
      selectors[g - 1]->groupNum = g;
      sv::Node& row = scene.create_node("Row" + std::to_string(g), &panel);
      row.add_component<sv::ui::ToggleGroup>();
      rows[g - 1] = &row.add_component<sv::app::RalGroup>();
      rows[g - 1]->groupNum = g;
      rows[g - 1]->prefab.node = ral_swatch;
      c->ralGroups.emplace_back(rows[g - 1]);
      c->ralSelectors.emplace_back(selectors[g - 1]);
    }
    // InnerSection, Body and InnerRow are nested so that the container to show or hide is the
    // row's grandparent.
    inner_container = &scene.create_node("InnerSection", &panel);
    sv::Node& body = scene.create_node("Body", inner_container);
    sv::Node& inner_row = scene.create_node("InnerRow", &body);
    inner_row.add_component<sv::ui::ToggleGroup>();
    inner = &inner_row.add_component<sv::app::InnerTextureGroup>();
    inner->prefab.node = texture_swatch;
    c->innerTextureGroup = inner;
  }
  // The data folder and content root are process-wide settings, so they are reset here or the next
  // fixture would start with this one's paths. The scene is cleared first, while the data folder
  // is still set.
  ~Pickers() {
    scene.clear();
    sv::set_data_folder({});
    sv::set_content_root({});
    ClearPackagedTemplates();
  }

  void frames(int n) { loop.run_frames(n, 1.0f / 60); }

  std::array<int, 9> counts() const {
    std::array<int, 9> n{};
    for (int g = 0; g < 9; ++g) n[g] = static_cast<int>(rows[g]->node().child_count());
    return n;
  }
  // Reads each selector's own flag, so hiding the whole panel does not change the result.
  std::array<bool, 9> shown() const {
    std::array<bool, 9> s{};
    for (int g = 0; g < 9; ++g) s[g] = selectors[g]->node().active_self();
    return s;
  }
};

// Presses a swatch as the pointer would reach its Click.
inline void press(sv::Node& swatch) {
  Click* click = swatch.get_component<Click>();
  // ASSERT_NE returns from press alone; the calling test carries on after the recorded failure.
  ASSERT_NE(click, nullptr) << swatch.path();
  click->PointerDown.invoke();
}

}  // namespace colourtest

}  // namespace sv::app
