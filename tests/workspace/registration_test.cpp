// The workspace's registrations: run-time state of the controller, the placement and the
// gallery's zoom is shown in a dump, refused when a screen file sets it, and starts afresh
// in a clone, while the authored fields beside it still read and copy.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/capture/PinchableScrollRect.h"
#include "app/capture/register.h"
#include "app/workspace/ARController.h"
#include "app/workspace/PlaneHit.h"
#include "app/workspace/register.h"
#include "engine/core/field_json.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/node_file.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"

namespace sv::app {

namespace {

// One row of the table below. file_value is JSON text with two uses: the value expected in the
// dump after add_and_set, and the value put into the screen file. It must therefore spell the same
// state that add_and_set makes, as "2" does for MenuState::AR.
struct StateCase {
  const char* type;
  const char* field;
  const char* file_value;                         // what a screen file would try to set
  std::function<void(sv::Node&)> add_and_set;     // the component with the state changed
  std::function<bool(const sv::Node&)> is_fresh;  // the state at its default
};

// Adds the component only when the node has none yet, so a setter can run on a bare node and does
// not stack a second one.
template <class C>
C& on(sv::Node& n) {
  C* c = n.get_component<C>();
  return c ? *c : n.add_component<C>();
}

// Takes each row through dump, clone and load in a scene of its own, so a node left by one row
// cannot disturb the next.
TEST(WorkspaceRegistration, RunTimeStateIsDumpedButNeitherReadFromScreenFilesNorCopied) {
  register_workspace_types();
  register_capture_types();
  const StateCase cases[] = {
      {"PlaneHit", "positioned", "true", [](sv::Node& n) { on<PlaneHit>(n).positioned = true; },
       [](const sv::Node& n) { return !n.get_component<PlaneHit>()->positioned; }},
      {"PlaneHit", "alignement", "200",
       [](sv::Node& n) { on<PlaneHit>(n).alignement = sv::PlaneAlignment::vertical; },
       [](const sv::Node& n) { return n.get_component<PlaneHit>()->alignement == sv::PlaneAlignment::none; }},
      {"ARController", "hasPlane", "true", [](sv::Node& n) { on<ARController>(n).hasPlane = true; },
       [](const sv::Node& n) { return !n.get_component<ARController>()->hasPlane; }},
      {"ARController", "currentHeight", "1.5", [](sv::Node& n) { on<ARController>(n).currentHeight = 1.5f; },
       [](const sv::Node& n) { return n.get_component<ARController>()->currentHeight == 0; }},
      {"ARController", "menuState", "2", [](sv::Node& n) { on<ARController>(n).menuState = MenuState::AR; },
       [](const sv::Node& n) { return n.get_component<ARController>()->menuState == MenuState::MAIN; }},
      {"PinchableScrollRect", "_isPinching", "true",
       [](sv::Node& n) { on<PinchableScrollRect>(n)._isPinching = true; },
       [](const sv::Node& n) { return !n.get_component<PinchableScrollRect>()->_isPinching; }},
  };
  for (const StateCase& sc : cases) {
    SCOPED_TRACE(std::string(sc.type) + "." + sc.field);
    sv::LogCapture log;
    sv::Scene scene;
    scene.make_active();

    const sv::TypeInfo* t = sv::Registry::instance().find(sc.type);
    // A failed ASSERT leaves the whole test, so later rows are not run. It comes first because the
    // next lines go through t.
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->field(sc.field));
    // The field must be known to the registry and yet not authored; the two together set run-time
    // state apart from a misspelt name.
    EXPECT_FALSE(t->field(sc.field)->authored);

    sv::Node& n = scene.create_node("Part");
    sc.add_and_set(n);
    // Index 0 is the component the setter has just added to this new node.
    const sv::Json dumped = sv::node_to_json(n)["components"][0]["fields"];
    // Compared as parsed JSON, not as text; 1.5 is exact in binary, so the float compares equal.
    EXPECT_EQ(dumped[sc.field], sv::Json::parse(sc.file_value)) << "the dump shows the state";

    sv::Node& clone = sv::instantiate(n);
    EXPECT_TRUE(sc.is_fresh(clone)) << "a clone starts with the default";

    // file_value goes in without quotes, so a row ends up as {"type": "PlaneHit", "fields":
    // {"positioned": true}}.
    const std::string file = std::string(R"({"name": "FromFile", "components": [{"type": ")") + sc.type +
                             R"(", "fields": {")" + sc.field + R"(": )" + sc.file_value + "}}]}";
    auto loaded = sv::load_nodes(scene, file);
    ASSERT_FALSE(loaded.ok());
    // Both the field and the reason are looked for, so a load that fails for another cause, such
    // as malformed JSON, does not pass.
    EXPECT_NE(loaded.error().message.find(sc.field), std::string::npos) << loaded.error().message;
    EXPECT_NE(loaded.error().message.find("run-time state"), std::string::npos) << loaded.error().message;
  }
}

TEST(WorkspaceRegistration, AuthoredFieldsBesideTheStateStillReadAndCopy) {
  register_workspace_types();
  sv::LogCapture log;
  sv::Scene scene;
  scene.make_active();
  auto loaded = sv::load_nodes(scene, R"({"name": "Placement", "components": [
      {"type": "PlaneHit", "fields": {"moveEnabled": false, "dontDestroyOnLoad": false}}]})");
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  PlaneHit* p = loaded->front()->get_component<PlaneHit>();
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->moveEnabled);
  // Set after loading and before cloning, so a false in the clone shows that the state was left
  // behind.
  p->positioned = true;
  PlaneHit* c = sv::instantiate(*loaded->front()).get_component<PlaneHit>();
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->moveEnabled);
  EXPECT_FALSE(c->positioned);
}

}  // namespace

}  // namespace sv::app
