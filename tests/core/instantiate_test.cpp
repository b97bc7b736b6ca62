#include "engine/core/instantiate.h"

#include <gtest/gtest.h>

#include "engine/core/scene.h"
#include "tests/core/recorder.h"

namespace sv {
namespace {

using test::Recorder;
using test::take_journal;
using Lines = std::vector<std::string>;

// A template in its own scene (live, or dormant as bundles keep theirs), with references into
// itself and out to the world:
//   T (Recorder: target -> T/Kid, peer -> Kid's, onFire -> Kid.Fire, Outside.SetValue(4))
//     Kid (Recorder: target -> Outside, peer -> Outside's, tag "piece", moved and scaled)
//     Off (inactive, Recorder)
struct Instantiate : ::testing::TestWithParam<bool> {
  Scene world;  // the first scene made: the active one
  Scene templates{GetParam()};
  Recorder& outside = test::recorded(world, "Outside");
  Recorder& t = test::recorded(templates, "T");
  Recorder& kid = test::recorded(templates, "Kid", &t.node());
  Recorder& off = test::recorded(templates, "Off", &t.node());

  void SetUp() override {
    test::register_recorder();
    t.value = 7;
    t.target = &kid.node();
    t.peer = &kid;
    t.on_fire.bindings = {{Ref<Component>(&kid), "Fire", {}}, {Ref<Component>(&outside), "SetValue", 4}};
    kid.value = 8;
    kid.target = &outside.node();
    kid.peer = &outside;
    kid.set_enabled(false);
    kid.node().set_tag("piece");
    kid.node().transform().set_local_position({1, 2, 3});
    kid.node().transform().set_local_scale({2, 2, 2});
    off.node().set_active(false);
    take_journal();
  }
};

TEST_P(Instantiate, RemapsInnerReferencesAndKeepsOuterOnes) {
  Node& parent = world.create_node("Spawn");
  Node& clone = instantiate(t.node(), &parent);
  Recorder* ct = clone.get_component<Recorder>();
  Node* ckid = clone.find("Kid");
  ASSERT_TRUE(ct && ckid);
  Recorder* ck = ckid->get_component<Recorder>();
  ASSERT_NE(ct, &t);

  EXPECT_EQ(&clone.scene(), &world);
  EXPECT_EQ(clone.parent(), &parent);
  EXPECT_EQ(ct->value, 7);
  EXPECT_EQ(ct->target.get(), ckid);  // Ref<Node> inside: remapped
  EXPECT_EQ(ct->peer.get(), ck);      // Ref<Component> inside: remapped
  ASSERT_EQ(ct->on_fire.bindings.size(), 2u);
  EXPECT_EQ(ct->on_fire.bindings[0].target.get(), ck);        // binding inside: remapped
  EXPECT_EQ(ct->on_fire.bindings[1].target.get(), &outside);  // binding outside: kept
  EXPECT_EQ(ck->target.get(), &outside.node());               // outside: kept
  EXPECT_EQ(ck->peer.get(), &outside);
  EXPECT_EQ(ck->value, 8);
  EXPECT_FALSE(ck->enabled());
  EXPECT_EQ(ckid->tag(), "piece");
  EXPECT_EQ(ckid->transform().local_position(), Vec3(1, 2, 3));
  EXPECT_EQ(ckid->transform().local_scale(), Vec3(2, 2, 2));
  EXPECT_FALSE(clone.find("Off")->active_self());

  // The template is untouched.
  EXPECT_EQ(t.target.get(), &kid.node());
  EXPECT_EQ(t.on_fire.bindings[0].target.get(), &kid);

  // Bindings of the clone reach the clone's own component.
  take_journal();
  ct->on_fire.invoke();
  EXPECT_EQ(take_journal(), (Lines{"Kid.Fire", "Outside.SetValue"}));
  EXPECT_EQ(outside.value, 4);
}

TEST_P(Instantiate, ClonesWakeBeforeReturningAndStartLater) {
  Node& clone = instantiate(t.node());  // a root of the active scene
  EXPECT_EQ(take_journal(), (Lines{"T.awake", "T.on_enable", "Kid.awake"}));  // Kid disabled, Off inactive
  EXPECT_EQ(world.find("T"), &clone);
  EXPECT_FALSE(clone.get_component<Recorder>()->started());
  world.run_starts();
  EXPECT_EQ(take_journal(), (Lines{"Outside.start", "T.start"}));
}

// Checks in its own awake that the clone's references already point into the clone.
struct AwakeProbe : Recorder {
  bool target_inside_at_awake = false;
  void awake() override {
    target_inside_at_awake = target && &target->root() == &node().root();
    Recorder::awake();
  }
};

TEST_P(Instantiate, AwakeSeesRemappedReferences) {
  register_type<AwakeProbe>("AwakeProbe").base<Recorder>();
  auto& probe = templates.create_node("Probe", &t.node()).add_component<AwakeProbe>();
  probe.target = &kid.node();
  Node& clone = instantiate(t.node());
  auto* cp = clone.find("Probe")->get_component<AwakeProbe>();
  ASSERT_TRUE(cp);
  EXPECT_NE(cp->target.get(), &kid.node());
  EXPECT_TRUE(cp->target_inside_at_awake);
}

TEST_P(Instantiate, InactiveOriginalGivesAnAsleepClone) {
  t.node().set_active(false);
  take_journal();
  Node& clone = instantiate(t.node());
  EXPECT_FALSE(clone.active_self());
  EXPECT_TRUE(take_journal().empty());
  clone.set_active(true);
  EXPECT_EQ(take_journal(), (Lines{"T.awake", "T.on_enable", "Kid.awake"}));
}

TEST_P(Instantiate, WorldPoseOverloadPlacesTheRoot) {
  t.node().transform().set_local_position({9, 9, 9});
  Node& parent = world.create_node("Parent");
  parent.transform().set_position({10, 0, 0});
  parent.transform().set_euler_angles({0, 90, 0});
  Quat rot = quat_from_euler({0, 45, 0});
  Node& clone = instantiate(t.node(), Vec3(1, 2, 3), rot, &parent);
  Vec3 p = clone.transform().position();
  EXPECT_NEAR(p.x, 1, 1e-5);
  EXPECT_NEAR(p.y, 2, 1e-5);
  EXPECT_NEAR(p.z, 3, 1e-5);
  EXPECT_NEAR(std::abs(glm::dot(clone.transform().rotation(), rot)), 1, 1e-5);
}

TEST(DormantScene, ItsComponentsHearNothingTillCloned) {
  test::register_recorder();
  Scene world;
  Scene templates(true);
  Recorder& t = test::recorded(templates, "T");
  test::recorded(templates, "Kid", &t.node());
  t.node().set_active(false);
  t.node().set_active(true);
  templates.run_starts();
  templates.run_updates();
  EXPECT_TRUE(take_journal().empty());
  EXPECT_EQ(Scene::active(), &world);
  instantiate(t.node());
  EXPECT_EQ(take_journal(), (Lines{"T.awake", "T.on_enable", "Kid.awake", "Kid.on_enable"}));
  destroy_immediate(t.node());
  EXPECT_TRUE(take_journal().empty());
}

INSTANTIATE_TEST_SUITE_P(Templates, Instantiate, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "dormant" : "live"; });

}  // namespace
}  // namespace sv
