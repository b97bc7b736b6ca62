// Awake / enable / disable / destroy as the scene delivers them, without a frame loop
// (the frame phases are in tests/time).
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/scene.h"
#include "tests/core/recorder.h"

namespace sv {
namespace {

using test::Recorder;
using test::take_journal;
using Lines = std::vector<std::string>;

// The recorder pointer stays null until a step runs add, so steps that use it must come after that
// one in their script.
struct World {
  Scene scene;
  Node& p = scene.create_node("P");
  Node& c = scene.create_node("C", &p);
  Recorder* r = nullptr;
};

// An empty expect means that the step must cause no callback at all, not that it goes unchecked.
struct Step {
  const char* what;
  void (*op)(World&);
  Lines expect;
};

void add(World& w) { w.r = &w.c.add_component<Recorder>(); }

// A component hears on_enable when it becomes both enabled and active through all its parents, and
// on_disable when that stops being true. A change to one half while the other is already off is
// silent. Awake comes once, at the first activation, even if the component is disabled by then.
TEST(Lifecycle, EnableAndDisableFollowActiveAndEnabled) {
  const std::vector<std::vector<Step>> scripts = {
      {
          {"add on an active node", add, {"C.awake", "C.on_enable"}},
          {"disable", [](World& w) { w.r->set_enabled(false); }, {"C.on_disable"}},
          {"disable again", [](World& w) { w.r->set_enabled(false); }, {}},
          {"deactivate parent of a disabled component", [](World& w) { w.p.set_active(false); }, {}},
          {"enable under an inactive parent", [](World& w) { w.r->set_enabled(true); }, {}},
          {"activate parent", [](World& w) { w.p.set_active(true); }, {"C.on_enable"}},
          {"deactivate own node", [](World& w) { w.c.set_active(false); }, {"C.on_disable"}},
          {"deactivate parent too", [](World& w) { w.p.set_active(false); }, {}},
          {"activate own node under inactive parent", [](World& w) { w.c.set_active(true); }, {}},
          {"activate parent", [](World& w) { w.p.set_active(true); }, {"C.on_enable"}},
          {"move under an inactive parent",
           [](World& w) {
             // Switched off before the move, while C is still active under P, so the reparenting
             // itself has to deliver on_disable.
             Node& off = w.scene.create_node("Off");
             off.set_active(false);
             w.c.set_parent(&off);
           },
           {"C.on_disable"}},
          {"move out to the root", [](World& w) { w.c.set_parent(nullptr); }, {"C.on_enable"}},
      },
      {
          {"deactivate parent", [](World& w) { w.p.set_active(false); }, {}},
          {"add on an inactive node: awake waits", add, {}},
          {"disable before first activation", [](World& w) { w.r->set_enabled(false); }, {}},
          {"first activation wakes a disabled component", [](World& w) { w.p.set_active(true); }, {"C.awake"}},
          {"deactivate", [](World& w) { w.p.set_active(false); }, {}},
          {"awake only once", [](World& w) { w.p.set_active(true); }, {}},
          {"enable", [](World& w) { w.r->set_enabled(true); }, {"C.on_enable"}},
      },
  };
  // The steps of a script build on each other, so each script gets its own world and its steps
  // cannot be reordered freely.
  for (auto& script : scripts) {
    World w;
    take_journal();
    for (auto& step : script) {
      SCOPED_TRACE(step.what);
      step.op(w);
      EXPECT_EQ(take_journal(), step.expect);
      // The second script switches the parent off before it adds the component, so there is
      // nothing to ask after its first step.
      if (w.r) {
        EXPECT_EQ(w.r->is_active_and_enabled(), w.r->enabled() && w.c.active_in_hierarchy());
      }
    }
  }
}

// A line that is absent gives the size of the list, one past the last position. It then counts as
// later than every line present, so callers have to check separately that nothing is missing.
std::size_t pos(const Lines& lines, const std::string& s) {
  return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), s) - lines.begin());
}

// R { A { A1 }, B(disabled) }
struct Tree {
  // Members are initialised in the order they are declared: the scene has to come first, and each
  // parent before its children.
  Scene scene;
  Recorder& r = test::recorded(scene, "R");
  Recorder& a = test::recorded(scene, "A", &r.node());
  Recorder& a1 = test::recorded(scene, "A1", &a.node());
  Recorder& b = test::recorded(scene, "B", &r.node());
  // B has woken and is then disabled, so its teardown gives on_destroy without an on_disable. The
  // journal is emptied so that tests see the teardown alone.
  Tree() {
    b.set_enabled(false);
    take_journal();
  }
};

// The list is compared as a set with counts, so its own order means nothing. The order is checked
// below: a node's on_disable comes before its on_destroy, and a child is finished before its
// parent begins. A1, A, B, R and B, A1, A, R would both pass, since siblings are free.
void expect_torn_down_children_first(const Lines& got) {
  Lines want = {"R.on_disable", "R.on_destroy", "A.on_disable", "A.on_destroy",
                "A1.on_disable", "A1.on_destroy", "B.on_destroy"};
  EXPECT_TRUE(std::is_permutation(got.begin(), got.end(), want.begin(), want.end())) << ::testing::PrintToString(got);
  for (auto* n : {"R", "A", "A1"})
    EXPECT_LT(pos(got, std::string(n) + ".on_disable"), pos(got, std::string(n) + ".on_destroy")) << n;
  for (auto [child, parent] : {std::pair{"A1", "A"}, {"A", "R"}, {"B", "R"}})
    EXPECT_LT(pos(got, std::string(child) + ".on_destroy"), pos(got, std::string(parent) + ".on_disable"))
        << child << " before " << parent;
}

TEST(Destroy, ImmediateTearsDownChildrenFirstAndNullsRefs) {
  Tree t;
  // The references in the tree dangle after the teardown, so the Refs, which turn null by
  // themselves, must be made before it.
  Ref<Node> r_node(t.r.node()), a1_node(t.a1.node());
  Ref<Recorder> r(t.r), a(t.a), b(t.b);
  destroy_immediate(t.r.node());
  expect_torn_down_children_first(take_journal());
  EXPECT_FALSE(r_node || a1_node || r || a || b);
  EXPECT_TRUE(t.scene.roots().empty());
  EXPECT_EQ(t.scene.component_count(), 0u);
}

// Until the flush the tree works as usual: it can be found, its Refs hold and no callback has run.
// A1 is doomed twice, by its own call and through R, and the count in the check proves that it is
// torn down once.
TEST(Destroy, DeferredWaitsForTheFrameEnd) {
  Tree t;
  Ref<Node> r_node(t.r.node());
  Ref<Recorder> a1(t.a1);
  destroy(t.r.node());
  destroy(t.r.node());   // twice is once
  destroy(t.a1.node());  // a child of a doomed tree too
  EXPECT_TRUE(take_journal().empty());
  EXPECT_TRUE(r_node && a1);
  EXPECT_TRUE(r_node->destroy_pending());
  EXPECT_EQ(t.scene.find("R"), r_node.get());
  t.scene.flush_destroyed();
  expect_torn_down_children_first(take_journal());
  EXPECT_FALSE(r_node || a1);
  EXPECT_TRUE(t.scene.roots().empty());
}

TEST(Destroy, ComponentAloneLeavesItsNode) {
  for (bool immediate : {true, false}) {
    SCOPED_TRACE(immediate ? "immediate" : "deferred");
    Scene scene;
    Recorder& rec = test::recorded(scene, "N");
    // Fetched now because the component, and the way to its node through it, is gone after the
    // destroy.
    Node& n = rec.node();
    take_journal();
    Ref<Recorder> ref(rec);
    if (immediate) {
      destroy_immediate(rec);
    } else {
      destroy(rec);
      EXPECT_TRUE(take_journal().empty());
      EXPECT_EQ(n.get_component<Recorder>(), &rec);
      scene.flush_destroyed();
    }
    // The same two lines either way; the deferred form just holds them back until the flush.
    EXPECT_EQ(take_journal(), (Lines{"N.on_disable", "N.on_destroy"}));
    EXPECT_FALSE(ref);
    EXPECT_EQ(n.get_component<Recorder>(), nullptr);
    EXPECT_EQ(n.component_count(), 0u);
    EXPECT_EQ(scene.find("N"), &n);
  }
}

TEST(Destroy, NeverAwokenComponentGetsNoFarewell) {
  Scene scene;
  Node& n = scene.create_node("N");
  // Switched off before the component is added, so awake never runs. A component that was never
  // woken gets neither on_disable nor on_destroy, yet it is still freed and its Ref turns null.
  n.set_active(false);
  Ref<Recorder> rec(n.add_component<Recorder>());
  destroy_immediate(n);
  EXPECT_TRUE(take_journal().empty());
  EXPECT_FALSE(rec);
}

// Hooks that destroy things while a tree is being torn down or switched off: every
// component still hears each farewell exactly once and nothing is touched after it is gone.
TEST(Destroy, HooksThatDestroyDuringTeardown) {
  // Results are sorted because these cases are about how often each line occurs, not when. Sorting
  // keeps duplicates, so a callback delivered twice or left out still fails.
  struct Case {
    const char* what;
    // Builds on the scene, returns the node to take down and how.
    void (*setup)(Scene&);
    bool deactivate;  // set_active(false) on "Root" instead of destroying it
    Lines expect;     // sorted
  };
  const Case cases[] = {
      {"on_disable removes its own component",
       [](Scene& s) {
         Node& n = s.create_node("Root");
         // The hook sits on the first of two recorders on one node. Removing the first from inside
         // its own callback must not make the teardown pass over the second, so each line is
         // expected twice.
         auto& first = n.add_component<Recorder>();
         n.add_component<Recorder>();
         first.on_hook = [](Recorder& self, std::string_view h) {
           if (h == "on_disable") destroy_immediate(self);
         };
       },
       false,
       {"Root.on_destroy", "Root.on_destroy", "Root.on_disable", "Root.on_disable"}},
      {"on_disable of a child removes the whole tree",
       [](Scene& s) {
         Node& root = s.create_node("Root");
         root.add_component<Recorder>();
         auto& kid = test::recorded(s, "Kid", &test::recorded(s, "Mid", &root).node());
         kid.on_hook = [](Recorder& self, std::string_view h) {
           // Asks for the root's destruction from two levels below, while that destruction is
           // already under way. The nested request must not bring a second round of callbacks.
           if (h == "on_disable") destroy_immediate(self.node().root());
         };
       },
       false,
       {"Kid.on_destroy", "Kid.on_disable", "Mid.on_destroy", "Mid.on_disable", "Root.on_destroy",
        "Root.on_disable"}},
      {"on_destroy removes a sibling and schedules a stranger",
       [](Scene& s) {
         Node& root = s.create_node("Root");
         test::recorded(s, "Sib", &root);
         test::recorded(s, "Stranger");
         auto& kid = test::recorded(s, "Kid", &root);
         kid.on_hook = [](Recorder& self, std::string_view h) {
           // The hook is called for every callback of the recorder, so the others have to be let
           // through.
           if (h != "on_destroy") return;
           destroy_immediate(self.node().parent()->find("Sib"));
           // The stranger lies outside the tree and is only scheduled, so its two lines appear
           // once the scene is flushed.
           destroy(self.scene().find("Stranger"));
         };
       },
       false,
       {"Kid.on_destroy", "Kid.on_disable", "Sib.on_destroy", "Sib.on_disable", "Stranger.on_destroy",
        "Stranger.on_disable"}},
      {"on_disable removes its own component while the node is switched off",
       [](Scene& s) {
         Node& n = s.create_node("Root");
         auto& first = n.add_component<Recorder>();
         n.add_component<Recorder>();
         // Here the node itself survives. The first recorder hears both farewells because it
         // destroys itself, the second just on_disable, which makes one on_destroy and two
         // on_disable.
         first.on_hook = [](Recorder& self, std::string_view h) {
           if (h == "on_disable") destroy_immediate(self);
         };
       },
       true,
       {"Root.on_destroy", "Root.on_disable", "Root.on_disable"}},
      {"on_disable of the first child removes it while the parent is switched off",
       [](Scene& s) {
         Node& root = s.create_node("Root");
         auto& first = test::recorded(s, "First", &root);
         test::recorded(s, "Second", &root);
         first.on_hook = [](Recorder& self, std::string_view h) {
           // Takes a child out of its parent while the parent is passing the change on to its
           // children. Second must still be told.
           if (h == "on_disable") destroy_immediate(self.node());
         };
       },
       true,
       {"First.on_destroy", "First.on_disable", "Second.on_disable"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    c.setup(scene);
    // Drops the awake and on_enable lines that building the scene has written.
    take_journal();
    if (c.deactivate) {
      scene.find("Root")->set_active(false);
    } else {
      destroy_immediate(scene.find("Root"));
      // Needed for the hook that schedules a destroy; without it the stranger would still be alive
      // at the count below.
      scene.flush_destroyed();
    }
    Lines got = take_journal();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.expect);
    if (c.deactivate) {
      // The survivors must agree that they are off, although the tree changed while the switch was
      // passing through it.
      for (Recorder* r : scene.find_objects_of_type<Recorder>(true)) EXPECT_FALSE(r->node().active_in_hierarchy());
    } else {
      EXPECT_EQ(scene.component_count(), 0u);
    }
  }
}

}  // namespace
}  // namespace sv
