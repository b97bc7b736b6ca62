// Finding nodes and components: by name and path, by tag scene-wide, on a node's children
// and parents.
#include <gtest/gtest.h>

#include "engine/core/scene.h"
#include "tests/core/recorder.h"

namespace sv {
namespace {

using test::Recorder;

// Roots, in order:  A(tag x, inactive)   B { B1(tag x) { B2(tag x) } }   C(tag x)   D(tag y)
struct Tagged {
  Scene scene;
  Node& a = scene.create_node("A");
  Node& b = scene.create_node("B");
  Node& b1 = scene.create_node("B1", &b);
  Node& b2 = scene.create_node("B2", &b1);
  Node& c = scene.create_node("C");
  Node& d = scene.create_node("D");
  Tagged() {
    for (Node* n : {&a, &b1, &b2, &c}) n->set_tag("x");
    d.set_tag("y");
    a.set_active(false);
  }
};

TEST(Tags, SceneWideSearchSeesActiveNodesInHierarchyOrder) {
  Tagged t;
  EXPECT_TRUE(t.b1.compare_tag("x"));
  EXPECT_FALSE(t.b.compare_tag("x"));
  EXPECT_EQ(t.scene.find_with_tag("x"), &t.b1);
  EXPECT_EQ(t.scene.find_all_with_tag("x"), (std::vector<Node*>{&t.b1, &t.b2, &t.c}));
  EXPECT_EQ(t.scene.find_all_with_tag("y"), std::vector<Node*>{&t.d});
  EXPECT_TRUE(t.scene.find_all_with_tag("none").empty());
  EXPECT_EQ(t.scene.find_with_tag("none"), nullptr);

  t.b.set_active(false);  // hides its tagged descendants
  EXPECT_EQ(t.scene.find_all_with_tag("x"), std::vector<Node*>{&t.c});
  t.b.set_active(true);

  destroy(t.b1);  // scheduled: no longer the first match
  EXPECT_EQ(t.scene.find_with_tag("x"), &t.c);
  t.scene.flush_destroyed();
  EXPECT_EQ(t.scene.find_all_with_tag("x"), std::vector<Node*>{&t.c});
}

TEST(Find, ByRootNamePathAndDeepName) {
  Tagged t;
  EXPECT_EQ(t.scene.find("B"), &t.b);
  EXPECT_EQ(t.scene.find("B/B1/B2"), &t.b2);
  EXPECT_EQ(t.scene.find("B2"), &t.b2);  // any active node by name
  EXPECT_EQ(t.scene.find("B/Nope"), nullptr);
  EXPECT_EQ(t.b.find("B1/B2"), &t.b2);
  EXPECT_EQ(t.b2.path(), "B/B1/B2");
  EXPECT_EQ(&t.b2.root(), &t.b);
  t.b.set_active(false);
  EXPECT_EQ(t.scene.find("B2"), nullptr);
  EXPECT_EQ(t.scene.find("B/B1/B2"), &t.b2);  // a path reaches inactive nodes
}

// N { M(inactive) { K* } L* { L1* } }, * carrying a Recorder
struct Lookup {
  Scene scene;
  Node& n = scene.create_node("N");
  Node& m = scene.create_node("M", &n);
  Recorder& k = test::recorded(scene, "K", &m);
  Recorder& l = test::recorded(scene, "L", &n);
  Recorder& l1 = test::recorded(scene, "L1", &l.node());
  Lookup() { m.set_active(false); }
};

TEST(ComponentLookup, InChildrenIsDepthFirstAndSkipsInactiveUnlessAsked) {
  Lookup t;
  EXPECT_EQ(t.n.get_component<Recorder>(), nullptr);
  EXPECT_EQ(t.n.get_component_in_children<Recorder>(), &t.l);
  EXPECT_EQ(t.n.get_component_in_children<Recorder>(true), &t.k);
  EXPECT_EQ(t.n.get_components_in_children<Recorder>(), (std::vector<Recorder*>{&t.l, &t.l1}));
  EXPECT_EQ(t.n.get_components_in_children<Recorder>(true), (std::vector<Recorder*>{&t.k, &t.l, &t.l1}));
  EXPECT_EQ(t.l.get_component_in_children<Recorder>(), &t.l);  // itself first
  EXPECT_EQ(t.n.get_component_in_children<Component>(), &t.l);  // derived types match
  EXPECT_EQ(t.scene.find_object_of_type<Recorder>(), &t.l);
  EXPECT_EQ(t.scene.find_objects_of_type<Recorder>(true).size(), 3u);
}

TEST(ComponentLookup, InParentIsSelfThenUpwards) {
  Lookup t;
  Node& deep = t.scene.create_node("Deep", &t.l1.node());
  Node& deeper = t.scene.create_node("Deeper", &deep);
  EXPECT_EQ(deeper.get_component_in_parent<Recorder>(), &t.l1);
  EXPECT_EQ(t.l1.get_component_in_parent<Recorder>(), &t.l1);
  EXPECT_EQ(t.n.get_component_in_parent<Recorder>(), nullptr);
  destroy_immediate(t.l1);
  EXPECT_EQ(deeper.get_component_in_parent<Recorder>(), &t.l);
}

}  // namespace
}  // namespace sv

namespace sv {
namespace {

TEST(ScreenChange, KeepsOnlyTheRootsAskedForWithTheirComponents) {
  Scene scene;
  Node& keeper = scene.create_node("Keeper");
  Node& child = scene.create_node("Child", &keeper);
  auto& kept_component = child.add_component<test::Recorder>();
  Node& screen = scene.create_node("Screen");
  Ref<Node> gone(&screen);
  scene.keep_on_screen_change(child);  // a node below a root keeps the whole root

  scene.unload_screen();

  EXPECT_FALSE(gone);
  ASSERT_EQ(scene.roots().size(), 1u);
  EXPECT_EQ(scene.roots()[0], &keeper);
  EXPECT_EQ(child.get_component<test::Recorder>(), &kept_component);
}

}  // namespace
}  // namespace sv
