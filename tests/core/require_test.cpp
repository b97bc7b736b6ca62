// Registration beside the class (reflect, run-time state) and missing authored references
// (require): logged once per component and field, the callback ends, the app goes on.
#include "engine/core/require.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/core/event.h"
#include "engine/core/event_list.h"
#include "engine/core/field_json.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/node_file.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"

namespace sv {
namespace {

// Counts its updates; `hider` is authored, `count` and `shown` are run-time state.
class Hider : public Component {
 public:
  Ref<Node> hider;
  float speed = 1;
  int count = 0;
  bool shown = false;
  int reached = 0;  // callbacks that got past require

  // A field is authored: files may set it and clones copy it. State is registered too, so dumps
  // show it, but a file that sets it is refused and a clone starts from the default.
  static void reflect(TypeBuilder<Hider>& t) {
    t.field("hider", &Hider::hider)
        .field("speed", &Hider::speed)
        .state("count", &Hider::count)
        .state("shown", &Hider::shown)
        .handler("Hide", &Hider::Hide);
  }
  // Shares use() with update, so the same missing reference can be met from an event, a widget
  // binding or a frame.
  void Hide() { use(); }
  void update() override {
    // Counted before use(), so a frame that require cuts short still shows: three frames with
    // hider unset give count 3 and reached 0.
    ++count;
    use();
  }
  void use() {
    // Throws NullReference when hider is unset, which skips the two lines below. The string is
    // what the log line names, as in "Hider.hider is not set (on Broken)".
    Node& n = require(hider, "Hider.hider");
    n.set_active(false);
    ++reached;
  }
};

// A base that describes itself without being registered, and a derived type reusing it.
class BaseBlind : public Component {
 public:
  float width = 0;
  int step = 0;
  static void reflect(TypeBuilder<BaseBlind>& t) {
    t.field("width", &BaseBlind::width).state("step", &BaseBlind::step);
  }
};
class RollerBlind : public BaseBlind {
 public:
  float height = 0;
  static void reflect(TypeBuilder<RollerBlind>& t) {
    // Brings the base's entries into this type's own description, with step still marked as state.
    // BaseBlind itself stays out of the registry.
    t.base<BaseBlind>().field("height", &RollerBlind::height);
  }
};

struct Require : ::testing::Test {
  Scene scene;
  LogCapture log;
  void SetUp() override {
    register_component<Hider>("Hider");
    register_component<RollerBlind>("RollerBlind");
    // Clears the memory of what was already logged, so the line counts in one test do not depend
    // on the tests before it.
    reset_null_reference_log();
  }
  Hider& hider_on(const char* name) {
    return scene.create_node(name).add_component<Hider>();
  }
  // Counts matches, not lines: text that held s twice on one line would count as two. Searching
  // again from at + 1 keeps the same match from being found twice.
  std::size_t lines_with(std::string_view s) const {
    std::size_t n = 0;
    for (std::size_t at = log.text().find(s); at != std::string::npos; at = log.text().find(s, at + 1)) ++n;
    return n;
  }
};

TEST_F(Require, RegisterComponentRunsReflectWithFieldsStateAndHandlers) {
  const TypeInfo* t = Registry::instance().find("Hider");
  ASSERT_TRUE(t);
  // Lookup by name and by C++ type must lead to the same description.
  EXPECT_EQ(Registry::instance().find<Hider>(), t);
  ASSERT_TRUE(t->field("hider") && t->field("count") && t->handler("Hide"));
  EXPECT_TRUE(t->field("hider")->authored);
  EXPECT_FALSE(t->field("count")->authored);

  const TypeInfo* r = Registry::instance().find("RollerBlind");
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->field("width") && r->field("step") && r->field("height"));
  EXPECT_FALSE(r->field("step")->authored);
  EXPECT_EQ(Registry::instance().find("BaseBlind"), nullptr);
}

TEST_F(Require, StateIsDumpedButNeitherReadFromFilesNorCopied) {
  Node& target = scene.create_node("Target");
  Node& n = scene.create_node("H");
  Hider& h = n.add_component<Hider>();
  h.hider = &target;
  h.speed = 3;
  h.count = 5;
  h.shown = true;

  Json j = node_to_json(n);
  const Json& fields = j["components"][0]["fields"];
  EXPECT_EQ(fields["count"], 5);
  EXPECT_EQ(fields["shown"], true);
  EXPECT_EQ(fields["speed"], 3);

  Node& clone = instantiate(n);
  Hider* c = clone.get_component<Hider>();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->speed, 3);
  // Target lies outside the cloned node, so the clone refers to the same Target as the original.
  EXPECT_EQ(c->hider.get(), &target);
  EXPECT_EQ(c->count, 0) << "run-time state starts afresh in a clone";
  EXPECT_FALSE(c->shown);

  // The name count is registered, yet as state it may not come from a file. The load fails as a
  // whole and leaves no node F behind.
  auto loaded = load_nodes(scene, R"({"name": "F", "components": [{"type": "Hider", "fields": {"count": 9}}]})");
  ASSERT_FALSE(loaded.ok());
  EXPECT_NE(loaded.error().message.find("count"), std::string::npos) << loaded.error().message;
  EXPECT_EQ(scene.find("F"), nullptr);
}

TEST_F(Require, ReturnsTheReferentWhenSet) {
  Node& target = scene.create_node("Target");
  Hider& h = hider_on("H");
  h.hider = &target;
  h.Hide();
  EXPECT_FALSE(target.active_self());
  EXPECT_EQ(h.reached, 1);
  EXPECT_TRUE(log.text().empty());
}

TEST_F(Require, NullEndsTheUpdateLogsOncePerComponentAndTheOthersGoOn) {
  Node& target = scene.create_node("Target");
  Hider& broken = hider_on("Broken");
  Hider& other = hider_on("OtherBroken");
  Hider& fine = hider_on("Fine");
  fine.hider = &target;
  scene.run_starts();
  for (int i = 0; i < 3; ++i) scene.run_updates();

  EXPECT_EQ(broken.count, 3) << "every frame's update ran and ended at require";
  EXPECT_EQ(broken.reached, 0);
  EXPECT_EQ(fine.reached, 3);
  EXPECT_EQ(other.count, 3);
  // Two components fail in three frames each, six failures in all, but each logs once. The second
  // line shows that the memory is kept per component and not just per field name.
  EXPECT_EQ(lines_with("NullReferenceException"), 2u) << log.text();
  EXPECT_EQ(lines_with("Hider.hider is not set (on Broken)"), 1u) << log.text();
  EXPECT_EQ(lines_with("Hider.hider is not set (on OtherBroken)"), 1u) << log.text();
}

// The test calls Hide directly, with no dispatcher between to catch the exception, so it reaches
// the caller.
TEST_F(Require, OutsideAnyCallbackItThrows) {
  Hider& h = hider_on("H");
  EXPECT_THROW(h.Hide(), NullReference);
}

// A lifecycle hook that fails ends there; the object and the rest of the scene carry on.
TEST_F(Require, EndsLifecycleHooks) {
  // Each hook goes through step() with missing never set, so after stays 0 if require ends every
  // one of them.
  struct Starter : Component {
    Ref<Node> missing;
    int after = 0;
    void awake() override { step(); }
    void on_enable() override { step(); }
    void start() override { step(); }
    void on_disable() override { step(); }
    void on_destroy() override { step(); }
    void step() {
      require(missing, "Starter.missing");
      ++after;
    }
  };
  Node& n = scene.create_node("S");
  Starter& s = n.add_component<Starter>();
  scene.run_starts();
  n.set_active(false);
  EXPECT_EQ(s.after, 0);
  // The hooks fail on the same component and field, so together they leave one line.
  EXPECT_EQ(lines_with("Starter.missing is not set (on S)"), 1u) << log.text();
  // on_destroy fails as well, and that must not keep the node from being removed.
  scene.destroy_immediate(n);
  EXPECT_EQ(scene.find("S"), nullptr);
}

TEST_F(Require, EndsOneEventHandlerAndOneWidgetBindingOnly) {
  Node& target = scene.create_node("Target");
  Hider& broken = hider_on("Broken");
  Hider& fine = hider_on("Fine");
  fine.hider = &target;

  Event<> ev;
  int later = 0;
  ev.add(&broken, &Hider::Hide);
  // Added after the failing handler; its count rises on each raise because the failure ends that
  // handler alone.
  ev.add(&later, "after", [&] { ++later; });
  ev.raise();
  EXPECT_EQ(later, 1);
  ev.raise();
  EXPECT_EQ(later, 2);
  // Failing does not unsubscribe a handler.
  EXPECT_EQ(ev.size(), 2u);

  EventList list;
  // The broken binding comes first, so Target is hidden only if the list carries on past it.
  list.bindings = {{Ref<Component>(&broken), "Hide", {}}, {Ref<Component>(&fine), "Hide", {}}};
  list.invoke();
  EXPECT_EQ(fine.reached, 1);
  EXPECT_FALSE(target.active_self());
  // Two raises and one invoke have failed by now, still with a single line.
  EXPECT_EQ(lines_with("Hider.hider is not set (on Broken)"), 1u) << log.text();
}

TEST_F(Require, OtherErrorsAreNotSwallowed) {
  Event<> ev;
  // Unlike a NullReference, this exception must pass through raise to the caller.
  ev.add(this, "boom", [] { throw std::runtime_error("boom"); });
  EXPECT_THROW(ev.raise(), std::runtime_error);
  int n = 0;
  // Handlers are keyed by owner and name, so the pair given to add also removes the one that
  // throws.
  ev.remove(this, "boom");
  ev.add(this, "count", [&] { ++n; });
  ev.raise();
  EXPECT_EQ(n, 1) << "the event still works after a raise that threw";
}

}  // namespace
}  // namespace sv
