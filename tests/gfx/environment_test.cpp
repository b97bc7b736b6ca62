// The image-based light worked out at start: irradiance and prefiltered reflections keep what
// the environment holds, and the split-sum table matches the BRDF's known limits.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/ar/room.h"
#include "engine/gfx/environment.h"
#include "gfx_fixture.h"

namespace sv::gfx_detail {
namespace {

Vec3 irradiance(const PrefilteredEnvironment& e, Vec3 n) {
  const auto& s = e.sh;
  return s[0] + s[1] * n.y + s[2] * n.z + s[3] * n.x + s[4] * (n.x * n.y) + s[5] * (n.y * n.z) +
         s[6] * (3 * n.z * n.z - 1) + s[7] * (n.x * n.z) + s[8] * (n.x * n.x - n.y * n.y);
}

// Uniform light of radiance 1 gives a white matt surface irradiance / pi of 1 whichever way
// it faces, and every prefiltered level is 1 too.
TEST(ImageLight, AUniformEnvironmentStaysUniform) {
  const PrefilteredEnvironment e = prefilter_environment([](Vec3) { return Vec3(1); });
  for (Vec3 n : {Vec3(0, 1, 0), Vec3(0, -1, 0), glm::normalize(Vec3(1, 1, -1)), Vec3(0, 0, 1)})
    EXPECT_NEAR(irradiance(e, n).x, 1.0f, 0.01f);
  for (int l = 0; l < PrefilteredEnvironment::kLevels; ++l)
    for (int f = 0; f < 6; ++f)
      for (float v : e.levels[l][f]) ASSERT_NEAR(v, 1.0f, 1e-4f) << "level " << l;
}

// Light from the upper half only: a face looking up gets all of it, one looking down none,
// an upright one half (the cosine-weighted share); rough reflections of the horizon blur.
TEST(ImageLight, IrradianceFollowsWhereTheLightComesFrom) {
  const PrefilteredEnvironment e = prefilter_environment([](Vec3 d) { return Vec3(d.y > 0 ? 1.0f : 0.0f); });
  EXPECT_NEAR(irradiance(e, {0, 1, 0}).x, 1.0f, 0.06f);
  EXPECT_NEAR(irradiance(e, {0, -1, 0}).x, 0.0f, 0.06f);
  EXPECT_NEAR(irradiance(e, {1, 0, 0}).x, 0.5f, 0.03f);
  // The +Z face's texel just above the horizon: sharp at level 0, a mix at the roughest.
  const int n0 = PrefilteredEnvironment::kSize;
  const float sharp = e.levels[0][4][static_cast<std::size_t>(((n0 / 2 - 1) * n0 + n0 / 2) * 3)];
  const float rough = e.levels[PrefilteredEnvironment::kLevels - 1][4][0];
  EXPECT_NEAR(sharp, 1.0f, 1e-4f);
  EXPECT_GT(rough, 0.2f);
  EXPECT_LT(rough, 0.8f);
}

// The split sum: head-on and smooth, all of F0 comes back (scale 1, bias 0); at grazing
// angles the bias (Fresnel's rise) grows; rough surfaces lose some energy.
TEST(ImageLight, BrdfTableMatchesItsLimits) {
  constexpr int n = 32;
  const std::vector<float> t = brdf_table(n);
  auto at = [&](int x, int y) { return Vec2(t[(y * n + x) * 2], t[(y * n + x) * 2 + 1]); };
  const Vec2 smooth_head_on = at(n - 1, 0);
  EXPECT_NEAR(smooth_head_on.x, 1.0f, 0.05f);
  EXPECT_NEAR(smooth_head_on.y, 0.0f, 0.02f);
  EXPECT_GT(at(1, 0).y, at(n - 1, 0).y + 0.2f) << "Fresnel at grazing";
  EXPECT_LT(at(n - 1, n - 1).x + at(n - 1, n - 1).y, smooth_head_on.x + smooth_head_on.y);
}

// The simulated room lights its products with its own surfaces: seen from its middle, the
// floor's colour comes from below and a wall's from the side.
TEST(ImageLight, TheRoomsEnvironmentShowsItsSurfaces) {
  auto room = load_room_file(SV_CONTENT_DIR "/rooms/showroom.json");
  ASSERT_TRUE(room) << room.error().message;
  const Environment env = room_environment(*room);
  const RoomPlane* floor = room->find_plane("floor");
  ASSERT_NE(floor, nullptr);
  const Vec3 below = env({0, -1, 0});
  const float lin_r = std::pow(floor->color.r, 2.2f), lin_b = std::pow(floor->color.b, 2.2f);
  EXPECT_EQ(below.x > below.z, lin_r > lin_b) << "the floor's hue";
  EXPECT_NE(env({0, -1, 0}), env({0, 0, 1}));
}

}  // namespace
}  // namespace sv::gfx_detail
