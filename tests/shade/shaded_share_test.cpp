#include "app/shade/shaded_share.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/shade/shadow_casters.h"
#include "engine/core/node.h"
#include "engine/core/scene.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"

namespace sv::app {
namespace {

// A flat awning cloth: a level rectangle W wide, reaching P out from a south wall at z = 0
// (the room's +Z is south), H above the floor.
std::vector<Triangle> flat_awning(float w, float p, float h) {
  const Vec3 a{-w / 2, h, 0}, b{w / 2, h, 0}, c{w / 2, h, p}, d{-w / 2, h, p};
  return {{a, b, c}, {a, c, d}};
}

// The same shadow by hand: the rectangle shifted along the sun's rays to the floor, its
// overlap with the terrace (W wide, P + 1 deep) taken side by side.
float by_hand(float w, float p, float h, Vec3 to_sun) {
  to_sun = glm::normalize(to_sun);
  const float du = -to_sun.x * h / to_sun.y, dv = -to_sun.z * h / to_sun.y;
  const float ou = std::max(0.0f, w - std::fabs(du));
  const float ov = std::max(0.0f, std::min(p + dv, p + 1) - std::max(dv, 0.0f));
  return ou * ov / (w * (p + 1));
}

struct SunCase {
  const char* name;
  double heading;  // of the wall, degrees from north
  int hour, minute;
};

TEST(ShadedShare, AFlatAwningShadesWhatTheRaysSayAtEachHourAndHeading) {
  const float w = 4, p = 3, h = 2.5f;
  const auto awning = flat_awning(w, p, h);
  const Vec3 out{0, 0, 1};
  const Terrace terrace = Terrace::in_front_of({0, 0, 0}, out, w, p + 1);
  const SunPlace place{47.5, 19.04};
  const SunCase cases[] = {
      {"south wall at noon", 180, 13, 0},
      {"south wall mid-morning", 180, 10, 0},
      {"east wall in the morning", 90, 10, 0},
      {"west wall in the afternoon", 270, 16, 0},
  };
  for (const SunCase& c : cases) {
    const Vec3 north = north_from_wall(out, c.heading);
    const SunPosition sun = sun_position(place, {2027, 6, 21, c.hour, c.minute, 0, 2});
    const Vec3 to_sun = to_sun_in_world(sun, north);
    const Shade s = shaded_share(awning, terrace, to_sun);
    ASSERT_FALSE(s.sun_down || s.wall_shades) << c.name;
    const float expected = by_hand(w, p, h, to_sun);
    EXPECT_GT(expected, 0.05f) << c.name;
    EXPECT_NEAR(s.share, expected, 0.02f) << c.name << " (sun at azimuth " << sun.azimuth << ", elevation "
                                          << sun.elevation << ")";
  }
}

TEST(ShadedShare, TheSunBehindTheWallLeavesTheAwningNoShadowAndSaysTheWallShades) {
  const auto awning = flat_awning(4, 3, 2.5f);
  const Vec3 out{0, 0, 1};
  const Terrace terrace = Terrace::in_front_of({0, 0, 0}, out, 4, 4);
  // A south wall on a June evening: the sun stands in the north-west.
  const SunPosition sun = sun_position({47.5, 19.04}, {2027, 6, 21, 19, 30, 0, 2});
  ASSERT_GT(sun.elevation, 0);
  const Shade s = shaded_share(awning, terrace, to_sun_in_world(sun, north_from_wall(out, 180)));
  EXPECT_TRUE(s.wall_shades);
  EXPECT_EQ(s.share, 0);
  EXPECT_TRUE(shaded_share(awning, terrace, {0, -1, 1}).sun_down);
}

TEST(ShadedShare, WhatStandsBelowTheFloorCastsNothingAndAHighSunShadesStraightDown) {
  const Terrace terrace = Terrace::in_front_of({0, 0, 0}, {0, 0, 1}, 2, 2);
  // Straight down, a 1 x 1 square over the terrace's middle shades a quarter of it.
  const std::vector<Triangle> square = {{{-0.5f, 1, 0.5f}, {0.5f, 1, 0.5f}, {0.5f, 1, 1.5f}},
                                        {{-0.5f, 1, 0.5f}, {0.5f, 1, 1.5f}, {-0.5f, 1, 1.5f}}};
  EXPECT_NEAR(shaded_share(square, terrace, {0, 1, 1e-4f}).share, 0.25f, 0.01f);
  std::vector<Triangle> sunk = square;
  for (Triangle& t : sunk) t.a.y = t.b.y = t.c.y = -0.5f;
  EXPECT_EQ(shaded_share(sunk, terrace, {0, 1, 1e-4f}).share, 0);
}

TEST(ShadedShare, TheDayChartRunsFromSunriseToSunsetAndIsEmptyOnAPolarNight) {
  const auto awning = flat_awning(4, 3, 2.5f);
  const Vec3 out{0, 0, 1};
  const Terrace terrace = Terrace::in_front_of({0, 0, 0}, out, 4, 4);
  const Vec3 north = north_from_wall(out, 180);
  const auto chart = day_chart(awning, terrace, {47.5, 19.04}, 2027, 6, 21, 2, north);
  const SunDay day = sun_day({47.5, 19.04}, 2027, 6, 21, 2);
  ASSERT_GE(chart.size(), 60u);
  EXPECT_NEAR(chart.front().minutes, *day.sunrise_minutes, 1e-6);
  EXPECT_NEAR(chart.back().minutes, *day.sunset_minutes, 1e-6);
  EXPECT_TRUE(std::is_sorted(chart.begin(), chart.end(), [](auto& a, auto& b) { return a.minutes < b.minutes; }));
  // At sunrise and sunset the sun's centre is still below the horizon.
  EXPECT_TRUE(chart.front().shade.sun_down);
  EXPECT_TRUE(chart.back().shade.sun_down);
  // A south wall in June: the early and late sun is behind it, the midday sun in front.
  EXPECT_TRUE(chart[4].shade.wall_shades);
  EXPECT_TRUE(chart[chart.size() - 5].shade.wall_shades);
  EXPECT_TRUE(std::any_of(chart.begin(), chart.end(), [](auto& s) { return s.shade.share > 0.4f; }));
  EXPECT_TRUE(day_chart(awning, terrace, {69.65, 18.96}, 2027, 12, 21, 1, north).empty());
}

TEST(ShadowCasters, GivesEveryVisibleMeshInWorldSpaceWithItsBlendShapes) {
  Scene scene;
  Node& root = scene.create_node("Product");
  root.transform().set_position({1, 2, 3});
  auto quad = std::make_shared<Mesh>("Quad");
  quad->set_positions({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  quad->set_indices({0, 1, 2});
  Node& a = scene.create_node("Plain", &root);
  a.add_component<MeshFilter>().mesh = quad;
  a.add_component<MeshRenderer>();
  Node& b = scene.create_node("Shaped", &root);
  auto shaped = quad->clone();
  ASSERT_TRUE(shaped->add_blend_shape({"Up", {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}}, {}}));
  auto& bs = b.add_component<BlendShapeRenderer>();
  bs.set_shared_mesh(shaped);
  bs.set_blend_shape_weight(0, 50);
  Node& hidden = scene.create_node("Hidden", &root);
  hidden.add_component<MeshFilter>().mesh = quad;
  hidden.add_component<MeshRenderer>();
  hidden.set_active(false);

  const auto tris = shadow_casters(root);
  ASSERT_EQ(tris.size(), 2u);
  EXPECT_EQ(tris[0].b, Vec3(2, 2, 3));
  EXPECT_EQ(tris[1].a, Vec3(1, 2.5f, 3));
}

}  // namespace
}  // namespace sv::app
