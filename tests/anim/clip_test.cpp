/*
 * Builds clips curve by curve or from JSON, samples them onto a small node tree and checks which
 * transforms, active flags and blend weights change. A curve is filed under a node path and a
 * property name, and sampling turns the path into a node below the one it is given. The routing
 * and subtree tests cover the other way to find a node, by child indices, and cutting a clip down
 * to part of the tree, where paths and routes must be taken relative to the new root.
 */
#include "engine/anim/clip.h"

#include <gtest/gtest.h>

#include "engine/core/field_json.h"
#include "engine/core/scene.h"
#include "engine/render/renderer.h"

namespace sv {
namespace {

void expect_near(Vec3 a, Vec3 b, float eps = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// The nodes form a chain, so seen from root the lamp is "Arm/Lamp" and the root itself is the
// empty path.
struct Clips : ::testing::Test {
  Scene scene;
  Node& root = scene.create_node("Awning");
  Node& arm = scene.create_node("Arm", &root);
  Node& lamp = scene.create_node("Lamp", &arm);
};

TEST_F(Clips, SampleWritesOnlyTheAnimatedComponents) {
  // Values the clip must leave alone: after sampling at 0.5 only x has changed, to 1, and y and z
  // are still 6 and 7.
  arm.transform().set_local_position({5, 6, 7});
  arm.transform().set_local_scale({1, 2, 3});
  AnimationClip clip("Open");
  ASSERT_TRUE(clip.set_curve("Arm", "position.x", AnimationCurve::linear(0, 0, 1, 2)));
  ASSERT_TRUE(clip.set_curve("Arm", "scale.z", AnimationCurve::linear(0, 1, 1, 0)));
  ASSERT_TRUE(clip.set_curve("Arm/Lamp", "rotation.y", AnimationCurve::linear(0, 0, 1, 90)));
  // A constant curve from 0 to 1 s that gives 4 at any time.
  ASSERT_TRUE(clip.set_curve("", "position.y", AnimationCurve::constant(0, 1, 4)));
  EXPECT_FLOAT_EQ(clip.length(), 1);

  clip.sample(root, 0.5f);
  expect_near(arm.transform().local_position(), {1, 6, 7});
  expect_near(arm.transform().local_scale(), {1, 2, 0.5f});
  expect_near(lamp.transform().local_euler_angles(), {0, 45, 0});
  expect_near(root.transform().local_position(), {0, 4, 0});
}

TEST_F(Clips, ActiveQuaternionAndBlendWeightChannels) {
  auto mesh = std::make_shared<Mesh>("M");
  mesh->set_positions({{0, 0, 0}});
  ASSERT_TRUE(mesh->add_blend_shape({"A", {{1, 0, 0}}, {}}));
  ASSERT_TRUE(mesh->add_blend_shape({"B", {{0, 1, 0}}, {}}));
  auto& r = arm.add_component<BlendShapeRenderer>();
  r.set_shared_mesh(mesh);

  AnimationClip clip;
  // Both keys have flat slopes, so the value eases from 1 to 0: about 0.84 at 0.25 s, where the
  // lamp is on, and about 0.16 at 0.75 s, where it is off.
  AnimationCurve off({{0, 1, 0, 0}, {1, 0, 0, 0}});
  ASSERT_TRUE(clip.set_curve("Arm/Lamp", "active", off));
  // The number after the dot is the index of the blend shape: at 0.25 s shape 1 has weight 25, and
  // shape 0, without a curve, stays at 0.
  ASSERT_TRUE(clip.set_curve("Arm", "weights.1", AnimationCurve::linear(0, 0, 1, 100)));
  const float h = std::sqrt(0.5f);  // a quarter turn about x: (x, y, z, w) = (h, 0, 0, h)
  // Only x and w have curves; y and z keep the 0 of an unrotated node, which completes the quarter
  // turn.
  ASSERT_TRUE(clip.set_curve("", "quaternion.x", AnimationCurve::constant(0, 1, h)));
  ASSERT_TRUE(clip.set_curve("", "quaternion.w", AnimationCurve::constant(0, 1, h)));

  clip.sample(root, 0.25f);
  EXPECT_TRUE(lamp.active_self());
  EXPECT_FLOAT_EQ(r.get_blend_shape_weight(1), 25);
  EXPECT_EQ(r.get_blend_shape_weight(0), 0);
  expect_near(root.transform().local_euler_angles(), {90, 0, 0});
  clip.sample(root, 0.75f);
  EXPECT_FALSE(lamp.active_self());
}

TEST_F(Clips, MissingPathsAreSkippedAndUnknownPropertiesRefused) {
  AnimationClip clip("C");
  // A clip knows nothing of the tree when a curve is set, so a path that leads nowhere is accepted
  // here and passed over when sampling.
  ASSERT_TRUE(clip.set_curve("Nowhere", "position.x", AnimationCurve::linear(0, 0, 1, 1)));
  clip.sample(root, 1);  // nothing to move, nothing breaks
  // In turn: no component, a component the vector lacks, an unknown property, an empty index, an
  // index that is no number, and two components at once. The error has to quote the refused name.
  for (const char* bad : {"position", "position.w", "colour.r", "weights.", "weights.x", "rotation.xy"}) {
    auto r = clip.set_curve("Arm", bad, AnimationCurve());
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().message.find(bad), std::string::npos);
  }
  EXPECT_EQ(clip.curve("Arm", "position.x"), nullptr);
  EXPECT_NE(clip.curve("Nowhere", "position.x"), nullptr);
}

// A routed channel finds its node by child indices, past a same-named sibling; where the
// route no longer ends at a node of the path's last name (the tree changed), by path.
TEST_F(Clips, ARoutedChannelFindsItsNodeByIndexAndFallsBackToItsPath) {
  Node& twin = scene.create_node("Arm", &root);  // root's child 1, the same name as child 0
  auto route = [](std::vector<std::uint32_t> r) { return std::make_shared<const std::vector<std::uint32_t>>(std::move(r)); };
  struct Case {
    const char* what;
    ClipChannel channel;
    Node* expect;
  };
  // A channel holds its path, property, curves, route, and the place in the route to start from.
  // Route {1} leads to the twin, whose name is not "Lamp", so that row goes by path; {0, 4} fails
  // because the arm has only one child.
  const Case cases[] = {
      {"by index past a twin", {"Arm", ClipProperty::position, {}, route({1}), 0}, &twin},
      {"by path without a route", {"Arm", ClipProperty::position, {}, nullptr, 0}, &arm},
      {"the root", {"", ClipProperty::position, {}, route({}), 0}, &root},
      {"the route's end has another name", {"Arm/Lamp", ClipProperty::position, {}, route({1}), 0}, &lamp},
      {"the route runs out of children", {"Arm/Lamp", ClipProperty::position, {}, route({0, 4}), 0}, &lamp},
      {"from the middle of a route", {"Lamp", ClipProperty::position, {}, route({0, 0}), 1}, &lamp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A route_from of 1 means the first index has been used up already, so that row starts from
    // arm and only the last index, 0, is followed to the lamp.
    EXPECT_EQ(AnimationClip::target(c.channel.route_from ? arm : root, c.channel), c.expect);
  }
  // Below a node given by its route: routed channels by index, the others by path.
  AnimationClip clip("Twins");
  clip.add_channel({"Arm", ClipProperty::position, std::vector{AnimationCurve::constant(0, 1, 5)}, route({1}), 0});
  clip.add_channel({"Arm", ClipProperty::scale, std::vector{AnimationCurve::constant(0, 1, 2)}, nullptr, 0});
  const std::uint32_t second[] = {1};
  // The index list says which "Arm" is meant. The first channel's route matches it, the second has
  // no route and matches by its path, so both are kept and sampling from the twin writes to the
  // twin itself.
  auto below = clip.below("Arm", second);
  ASSERT_EQ(below->channels().size(), 2u);
  below->sample(twin, 0);
  EXPECT_FLOAT_EQ(twin.transform().local_position().x, 5);
  EXPECT_FLOAT_EQ(twin.transform().local_scale().x, 2);
}

TEST_F(Clips, BelowKeepsOnlyTheSubtreeWithPathsFromIt) {
  AnimationClip clip("Fold");
  clip.loop = true;
  ASSERT_TRUE(clip.set_curve("Arm", "position.x", AnimationCurve::linear(0, 0, 1, 2)));
  ASSERT_TRUE(clip.set_curve("Arm/Lamp", "quaternion.y", AnimationCurve::linear(0, 0, 2, 1)));
  ASSERT_TRUE(clip.set_curve("Arm/Lamp", "quaternion.w", AnimationCurve::linear(0, 1, 2, 0)));
  ASSERT_TRUE(clip.set_curve("Armrest", "position.y", AnimationCurve::constant(0, 1, 3)));  // a name's prefix only
  ASSERT_TRUE(clip.set_curve("", "position.z", AnimationCurve::constant(0, 1, 3)));
  // The cut has to fall on a whole path part: "Armrest" begins with "Arm" but is not below it.
  // "Arm" becomes the empty path and "Arm/Lamp" becomes "Lamp".
  auto below = clip.below("Arm");
  EXPECT_EQ(below->name, "Fold");
  EXPECT_TRUE(below->loop);
  EXPECT_FLOAT_EQ(below->length(), 2);
  // Three curves but two channels: quaternion.y and quaternion.w of the lamp share one.
  ASSERT_EQ(below->channels().size(), 2u);
  EXPECT_NE(below->curve("", "position.x"), nullptr);
  EXPECT_NE(below->curve("Lamp", "quaternion.w"), nullptr);
  EXPECT_EQ(below->curve("Armrest", "position.y"), nullptr);
  below->sample(arm, 0.5f);
  expect_near(arm.transform().local_position(), {1, 0, 0});
  // The root's own curve would have put z at 3; it was left out of the cut.
  EXPECT_FLOAT_EQ(root.transform().local_position().z, 0);
  // Its own length stays when a later key is cut off with the rest of the tree.
  EXPECT_FLOAT_EQ(clip.below("Arm/Lamp")->length(), 2);
  // No curve is left here to measure, so the 2 s must be carried over from the source clip.
  EXPECT_FLOAT_EQ(clip.below("Nowhere")->length(), 2);
  EXPECT_TRUE(clip.below("Nowhere")->channels().empty());

  // The copy shares its curves with the clip, but a curve set later on either stays its own.
  ASSERT_TRUE(clip.set_curve("Arm/Lamp", "quaternion.y", AnimationCurve::constant(0, 2, 5)));
  ASSERT_TRUE(below->set_curve("Lamp", "quaternion.x", AnimationCurve::constant(0, 2, 7)));
  // Still the old line from 0 to 1 over 2 s, although the source clip now gives 5.
  EXPECT_FLOAT_EQ(below->curve("Lamp", "quaternion.y")->evaluate(2), 1);
  EXPECT_FLOAT_EQ(clip.curve("Arm/Lamp", "quaternion.y")->evaluate(2), 5);
  EXPECT_EQ(clip.curve("Arm/Lamp", "quaternion.x"), nullptr);
  EXPECT_FLOAT_EQ(below->curve("Lamp", "quaternion.x")->evaluate(0), 7);
}

TEST_F(Clips, JsonRoundTripAndErrors) {
  // The last key is at 1 s, so a length of 2 shows that the stated length counts. The second curve
  // has no path and therefore belongs to the root.
  auto clip = AnimationClip::from_json(Json::parse(R"({"name": "Swing", "length": 2, "loop": true,
      "curves": [{"path": "Arm", "property": "rotation.z", "keys": [[0, 0], [1, 30, 0, 0]]},
                 {"property": "weights.3", "keys": [[0, 100]]}]})"));
  ASSERT_TRUE(clip) << clip.error().message;
  EXPECT_EQ((*clip)->name, "Swing");
  EXPECT_TRUE((*clip)->loop);
  EXPECT_FLOAT_EQ((*clip)->length(), 2);
  ASSERT_NE((*clip)->curve("", "weights.3"), nullptr);
  auto again = AnimationClip::from_json((*clip)->to_json());
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->to_json(), (*clip)->to_json());

  struct Bad {
    const char* json;
    const char* says;
  };
  // These are all valid JSON, so the refusal comes from the clip reader. The message must hold
  // both the clip's name and what was wrong, with the index of the curve where there is one.
  const Bad bad[] = {
      {R"({"name": "X", "curves": [{"path": "A", "keys": []}]})", "curves[0]: needs a \"property\""},
      {R"({"name": "X", "curves": [{"property": "size.x", "keys": []}]})", "unknown property \"size.x\""},
      {R"({"name": "X", "curves": [{"property": "scale.x", "keys": [[1]]}]})", "curve key 0"},
      {R"({"name": "X", "loop": 1})", "\"loop\""},
      {R"({"name": "X", "curves": {}})", "\"curves\" must be a list"},
  };
  for (const auto& b : bad) {
    auto r = AnimationClip::from_json(Json::parse(b.json));
    ASSERT_FALSE(r) << b.json;
    EXPECT_EQ(r.error().kind, ErrorKind::parse);
    EXPECT_NE(r.error().message.find(b.says), std::string::npos) << r.error().message;
    EXPECT_NE(r.error().message.find("clip \"X\""), std::string::npos) << r.error().message;
  }
}

}  // namespace
}  // namespace sv
