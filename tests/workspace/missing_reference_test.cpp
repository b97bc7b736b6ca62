// Missing authored references of the workspace's and the gallery's components: a handler or
// a hook that needs one ends there with the engine's null-reference error, logged once and
// naming the component and field; the rest of the binding list and the app go on.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/capture/GalleryController.h"
#include "app/capture/register.h"
#include "app/workspace/ARController.h"
#include "app/workspace/AlignmentTextHelper.h"
#include "app/workspace/AnimationPanel.h"
#include "app/workspace/Menu.h"
#include "app/workspace/categorie.h"
#include "engine/core/event_list.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/require.h"
#include "engine/core/scene.h"
#include "engine/ui/graphic.h"
#include "tests/workspace/controller_fixture.h"

namespace sv::app {

namespace {

// Records that the binding after the failing one still ran.
class After : public sv::Component {
 public:
  // A binding names its method by string, so "Ran" must be registered before the list can reach
  // this counter.
  static void reflect(sv::TypeBuilder<After>& t) { t.handler("Ran", &After::Ran); }
  int ran = 0;
  void Ran() { ++ran; }
};

// Counts matches by searching again one character after each hit, so overlapping ones count too:
// "aa" occurs twice in "aaa". The tests need the exact number, because a message logged twice is
// as much a failure as a missing one.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One row of the handler test: add attaches the component and leaves its reference unset, and
// argument is what the binding passes along. A handler that takes nothing gets an empty value.
struct HandlerCase {
  const char* field;
  const char* handler;
  sv::Value argument;
  std::function<sv::Component&(sv::Node&)> add;
};

TEST(WorkspaceMissingReferences, AHandlerEndsAtTheReferenceAndTheNextBindingRuns) {
  register_workspace_types();
  register_capture_types();
  sv::register_component<After>("After");
  sv::Scene scene;
  scene.make_active();
  // ShowImage gets a real image as its argument, so the only reference missing in that case is the
  // controller's own img.
  sv::Node& picture = scene.create_node("Picture");
  picture.add_component<sv::ui::Image>();
  const HandlerCase cases[] = {
      {"categorie.title", "SetTitle", std::string("Awnings"),
       [](sv::Node& n) -> sv::Component& { return n.add_component<categorie>(); }},
      {"Menu.animator", "Toggle", true, [](sv::Node& n) -> sv::Component& { return n.add_component<Menu>(); }},
      {"GalleryController.img", "ShowImage", sv::Ref<sv::Object>(picture.get_component<sv::ui::Image>()),
       [](sv::Node& n) -> sv::Component& { return n.add_component<GalleryController>(); }},
      {"GalleryController.img", "CloseImage", {},
       [](sv::Node& n) -> sv::Component& { return n.add_component<GalleryController>(); }},
  };
  for (const HandlerCase& hc : cases) {
    SCOPED_TRACE(std::string(hc.field) + " in " + hc.handler);
    // GalleryController.img is the subject of two cases. Clearing the record of errors already
    // reported gives each case its own first report.
    sv::reset_null_reference_log();
    sv::LogCapture log;
    sv::Node& n = scene.create_node("Broken");
    sv::Component& broken = hc.add(n);
    After& after = scene.create_node("After").add_component<After>();
    sv::EventList list;
    // The failing binding goes first, since only a binding behind it can show that the list
    // carries on.
    list.bindings.push_back({&broken, hc.handler, hc.argument});
    list.bindings.push_back({&after, "Ran", {}});
    list.invoke();
    // The second invoke separates the two rules: After runs again and reaches 2, while the error
    // text must still be found once.
    list.invoke();
    EXPECT_EQ(after.ran, 2);
    EXPECT_EQ(count(log.text(), std::string("NullReferenceException: ") + hc.field + " is not set (on Broken)"), 1u)
        << log.text();
  }
}

TEST(WorkspaceMissingReferences, APanelHelperWithoutItsPartEndsItsEnableOnly) {
  register_workspace_types();
  const struct {
    const char* field;
    std::function<void(sv::Node&)> add;
  } cases[] = {
      {"AlignmentTextHelper.text", [](sv::Node& n) { n.add_component<AlignmentTextHelper>(); }},
      {"AnimationPanel.animPanel", [](sv::Node& n) { n.add_component<AnimationPanel>(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    sv::reset_null_reference_log();
    sv::LogCapture log;
    sv::Scene scene;
    scene.make_active();
    sv::Node& panel = scene.create_node("Panel");
    // The panel is off before the component is added, so the enable hook first runs inside the
    // loop below, where the node is complete.
    panel.set_active(false);
    c.add(panel);
    // Created under the panel, so it is active in the hierarchy only if the activation got through
    // to the children despite the failed hook.
    sv::Node& sibling = scene.create_node("Sibling", &panel);
    // Switches on twice, so the hook fails twice and the single logged line proves the once-only
    // rule.
    for (bool on : {true, false, true}) panel.set_active(on);
    EXPECT_TRUE(panel.active_in_hierarchy());
    EXPECT_TRUE(sibling.active_in_hierarchy());
    EXPECT_EQ(count(log.text(), std::string("NullReferenceException: ") + c.field + " is not set"), 1u) << log.text();
  }
}

TEST(WorkspaceMissingReferences, PickingTheBuiltInProductWithoutItsTemplatePlacesNothing) {
  wstest::Workspace w;
  // Reset and capture start after the workspace is built, so that nothing reported during setup
  // enters the count.
  sv::reset_null_reference_log();
  sv::LogCapture log;
  w.c->SetMenu(MenuState::MENU);
  item builtIn;
  builtIn.assetBundleName = "KORVADIN_INAPP";
  builtIn.assetName = "Vandrel";
  categorie& button = w.scene.create_node("Button").add_component<categorie>();
  // The button is given the address of a local item, which has to stay alive until the click has
  // been handled.
  button.SetItem(&builtIn);
  sv::EventList click;
  click.bindings.push_back({&button, "Click", {}});
  click.invoke();
  EXPECT_EQ(w.spawn->child_count(), 0u);
  EXPECT_EQ(w.c->activeObj(), nullptr);
  EXPECT_EQ(count(log.text(), "NullReferenceException: ARController.KORVADIN_Prefab is not set"), 1u) << log.text();
  w.frames(2);  // the app goes on
}

}  // namespace

}  // namespace sv::app
