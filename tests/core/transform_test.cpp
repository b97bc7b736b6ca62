/*
 * Checks how node transforms convert between local and world space: Euler angles read back,
 * direction vectors, positions, rotations and scales through parents, and re-parenting. Each test
 * builds its own scene, and the ones that need a deep hierarchy share a three-level chain of
 * moved, turned and scaled nodes. Setters are called on one side of the conversion and the result
 * is read on the other, so a mistake in either direction shows up.
 */
#include <gtest/gtest.h>

#include "engine/core/scene.h"

namespace sv {
namespace {

void expect_near(Vec3 got, Vec3 want, float tol = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}
// A quaternion and its negation are the same rotation, so the dot product may be 1 or -1 and its
// sign is dropped. The tolerance lets through about half a degree.
void expect_same_rotation(Quat a, Quat b) { EXPECT_NEAR(std::abs(glm::dot(a, b)), 1.0f, 1e-5f); }

TEST(Transform, EulerAnglesReadBackNormalised) {
  struct Case {
    Vec3 set, read;
  };
  // Angles wrap into [0, 360): -400 becomes -400 + 720 = 320. A pitch of 100 comes back as 180 -
  // 100 = 80 with yaw and roll turned by 180, which is the same orientation.
  const Case cases[] = {
      {{10, 20, 30}, {10, 20, 30}},    {{0, -30, 0}, {0, 330, 0}},    {{0, 370, 0}, {0, 10, 0}},
      {{-45, 0, 0}, {315, 0, 0}},      {{0, 360, 0}, {0, 0, 0}},      {{0, 0, -720}, {0, 0, 0}},
      {{30, -400, -10}, {30, 320, 350}}, {{100, 0, 0}, {80, 180, 180}},  // pitch past 90 flips yaw and roll
  };
  Scene scene;
  Node& n = scene.create_node("N");
  for (auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.set.x) + "," + ::testing::PrintToString(c.set.y) + "," +
                 ::testing::PrintToString(c.set.z));
    n.transform().set_local_euler_angles(c.set);
    // The node has no parent, so local and world angles must agree.
    for (Vec3 e : {n.transform().local_euler_angles(), n.transform().euler_angles()}) {
      expect_near(e, c.read, 1e-3f);
      for (int i = 0; i < 3; ++i) {
        // Needed beside the tolerance check, which would accept a tiny negative angle such as
        // -0.0005 where 0 is wanted.
        EXPECT_GE(e[i], 0.0f);
        EXPECT_LT(e[i], 360.0f);
      }
    }
    expect_same_rotation(n.transform().local_rotation(), quat_from_euler(c.read));
  }
}

TEST(Transform, DirectionsFollowTheEditorConvention) {
  Scene scene;
  Node& n = scene.create_node("N");
  n.transform().set_euler_angles({0, 90, 0});
  expect_near(n.transform().forward(), {1, 0, 0});
  expect_near(n.transform().right(), {0, 0, -1});
  n.transform().set_euler_angles({90, 0, 0});
  expect_near(n.transform().forward(), {0, -1, 0});  // pitching down
}

// G (moved, tilted, stretched) > P (moved, turned, scaled) > C
struct Chain {
  // Members initialise in declaration order, so the scene must come before the nodes made from it,
  // and each parent before its child.
  Scene scene;
  Node& g = scene.create_node("G");
  Node& p = scene.create_node("P", &g);
  Node& c = scene.create_node("C", &p);
  Chain() {
    g.transform().set_local_position({0, 1, 0});
    g.transform().set_local_euler_angles({30, 0, 0});
    // The stretch is along y and P turns about y, so the two commute and P's own axes stay
    // perpendicular.
    g.transform().set_local_scale({1, 3, 1});
    p.transform().set_local_position({1, 2, 3});
    p.transform().set_local_euler_angles({0, 90, 0});
    p.transform().set_local_scale({2, 2, 2});
  }
};

TEST(Transform, WorldAndLocalRoundTripThroughRotatedScaledParents) {
  {
    // One level worked by hand: parent at x=1 turned 90 about y, scale 2.
    Scene scene;
    Node& parent = scene.create_node("Parent");
    parent.transform().set_position({1, 0, 0});
    parent.transform().set_euler_angles({0, 90, 0});
    parent.transform().set_local_scale({2, 2, 2});
    Node& child = scene.create_node("Child", &parent);
    child.transform().set_local_position({1, 0, 0});
    // (1, 0, 0) doubles to (2, 0, 0), the turn takes it to (0, 0, -2), and the parent's x = 1 is
    // added.
    expect_near(child.transform().position(), {1, 0, -2});
    child.transform().set_position({1, 0, 4});
    // The inverse: minus the parent's position gives (0, 0, 4), turning back gives (-4, 0, 0), and
    // halving gives -2.
    expect_near(child.transform().local_position(), {-2, 0, 0});
    expect_near(child.transform().lossy_scale(), {2, 2, 2});
  }
  Chain ch;
  for (Vec3 w : {Vec3(0), Vec3(5, -2, 7), Vec3(-1, 0.5f, 100)}) {
    ch.c.transform().set_position(w);
    expect_near(ch.c.transform().position(), w);
    expect_near(ch.c.transform().local_position(), ch.p.transform().inverse_transform_point(w));
    expect_near(ch.p.transform().transform_point(ch.p.transform().inverse_transform_point(w)), w);
  }
  for (Vec3 e : {Vec3(0, 45, 0), Vec3(10, 200, 30)}) {
    Quat world = quat_from_euler(e);
    ch.c.transform().set_rotation(world);
    expect_same_rotation(ch.c.transform().rotation(), world);
    expect_near(ch.c.transform().euler_angles(), e, 1e-3f);
  }
  // Rotations compose parent first.
  ch.g.transform().set_local_rotation(Quat(1, 0, 0, 0));
  // With G's tilt cleared, P's 90 and C's 90 about the same axis add up to 180.
  ch.c.transform().set_local_euler_angles({0, 90, 0});
  expect_near(ch.c.transform().euler_angles(), {0, 180, 0}, 1e-3f);
}

TEST(Transform, SetParentKeepsWorldOrLocalPose) {
  for (bool keep_world : {true, false}) {
    SCOPED_TRACE(keep_world ? "keep world" : "keep local");
    Chain ch;
    Node& n = ch.scene.create_node("N");
    n.transform().set_local_position({4, 5, 6});
    n.transform().set_local_euler_angles({0, 30, 0});
    n.transform().set_local_scale({4, 4, 4});
    n.set_parent(&ch.p, keep_world);
    EXPECT_EQ(n.parent(), &ch.p);
    // A re-parented node goes after the existing children, here behind C.
    EXPECT_EQ(n.sibling_index(), ch.p.child_count() - 1);
    if (keep_world) {
      expect_near(n.transform().position(), {4, 5, 6});
      expect_same_rotation(n.transform().rotation(), quat_from_euler({0, 30, 0}));
    } else {
      expect_near(n.transform().local_position(), {4, 5, 6});
      expect_near(n.transform().position(), ch.p.transform().transform_point({4, 5, 6}));
      expect_near(n.transform().local_scale(), {4, 4, 4});
    }
    n.set_parent(nullptr, keep_world);
    EXPECT_EQ(n.parent(), nullptr);
    if (keep_world) {
      expect_near(n.transform().position(), {4, 5, 6});
      expect_same_rotation(n.transform().rotation(), quat_from_euler({0, 30, 0}));
    }
  }
}

TEST(Transform, SetParentRefusesACycle) {
  Chain ch;
  // C is G's grandchild, so accepting this would close a loop; the call must leave every link and
  // the root list as they were.
  ch.g.set_parent(&ch.c);
  EXPECT_EQ(ch.g.parent(), nullptr);
  EXPECT_EQ(ch.c.parent(), &ch.p);
  EXPECT_EQ(ch.scene.roots(), std::vector<Node*>{&ch.g});
}

}  // namespace
}  // namespace sv
