// The sun panel through the whole app: the arm awning on the showroom's back wall (which
// faces south: the room names no north), the sun as the renderer's key light, and its
// front bar's shadow on the floor where the ray computation puts it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/shade/SunPanel.h"
#include "app/workspace/ARController.h"
#include "engine/assets/settings.h"
#include "engine/gfx/backend.h"
#include "engine/gfx/png.h"
#include "engine/platform/capture.h"
#include "engine/platform/input.h"
#include "engine/platform/location.h"
#include "engine/render/light.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "tests/e2e/pick_product.h"
#include "tests/e2e/workspace_fixture.h"

namespace {

using namespace sv::app;

// Whether the ray from `o` towards the sun meets one of the triangles (Moller-Trumbore).
bool in_shadow(const std::vector<Triangle>& casters, sv::Vec3 o, sv::Vec3 to_sun) {
  for (const auto& tri : casters) {
    const sv::Vec3 e1 = tri.b - tri.a, e2 = tri.c - tri.a, pv = glm::cross(to_sun, e2);
    const float det = glm::dot(e1, pv);
    if (std::fabs(det) < 1e-9f) continue;
    const sv::Vec3 tv = o - tri.a;
    const float u = glm::dot(tv, pv) / det;
    if (u < 0 || u > 1) continue;
    const sv::Vec3 qv = glm::cross(tv, e1);
    const float v = glm::dot(to_sun, qv) / det;
    if (v < 0 || u + v > 1) continue;
    if (glm::dot(e2, qv) / det > 1e-4f) return true;
  }
  return false;
}

class SunStudy : public sv::test::WorkspaceFixture {
 protected:
  SunStudy() : WorkspaceFixture("sun study") {}
  // The arm awning at its defaults on the back wall, seen from where the floor under it shows.
  SunPanel* open(double lat, double lon, double offset, int day, int month, double minutes) {
    run(sv::test::pick_product(2, 0) + "look 0 2.5 2.5\nwait 3\n"
        "tap Canvas/ARMenu/ModePanel/SizeToggle\nwait 0.3\ntap Canvas/ARMenu/TopBar/SunButton\nwait 0.1\n");
    SunPanel* p = SunPanel::Instance();
    if (!p) return nullptr;
    p->SetLatitude(static_cast<float>(lat));
    p->SetLongitude(static_cast<float>(lon));
    p->SetUtcOffset(static_cast<float>(offset));
    p->SetMonth(month);
    p->SetDay(day);
    p->SetTime(static_cast<float>(minutes));
    run("frames 2");
    return p;
  }
};

TEST_F(SunStudy, TheSunIsTheKeyLightForThePlaceDateAndTime) {
  SunPanel* p = open(47.5, 19.04, 2, 21, 6, 15 * 60);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->has_product());
  // The showroom's back wall faces south.
  EXPECT_NEAR(p->wall_heading(), 180, 0.5);
  const sv::DirectionalLight* light = sv::find_key_light(app_->scene());
  ASSERT_NE(light, nullptr);
  const sv::SunPosition sun = sv::sun_position({47.5, 19.04}, {2025, 6, 21, 15, 0, 0, 2});
  const sv::Vec3 to_sun = to_sun_in_world(sun, p->north());
  EXPECT_GE(glm::dot(glm::normalize(light->direction), -glm::normalize(to_sun)), std::cos(glm::radians(0.05f)));
  // In the afternoon the sun stands south-west, in front of the wall (at +z): its light
  // travels towards the wall.
  EXPECT_GT(light->direction.z, 0);
  // At 13:00 in summer the sun is high in the south: the awning shades much of the terrace.
  p->SetTime(13 * 60);
  run("frames 1");
  EXPECT_FALSE(p->shade().wall_shades);
  EXPECT_GT(p->shade().share, 0.2f);
  // The shared text.
  auto shown = p->picture();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->time, "13:00");
  EXPECT_EQ(shown->month, 6);
  EXPECT_EQ(shown->sharePercent, static_cast<int>(std::lround(p->shade().share * 100)));
}

// The arm awning on the south wall at 47.5 N, at 10:00, 13:00 and 16:00 on 21 June and 21
// December (the pictures stay in the build tree, sun_pictures/): wherever the rays say a
// terrace point on the screen lies in the awning's shadow, the picture is darker there than
// drawn without shadows, and where they say it is lit, it is not.
TEST_F(SunStudy, AtEachHourOfASummerAndAWinterDayThePictureShadesWhatTheRaysShade) {
  SunPanel* p = open(47.5, 19.04, 2, 21, 6, 10 * 60);
  ASSERT_NE(p, nullptr);
  draw();
  run("move 2.6 2.4 -2.4\nlook 0 0.6 2.0\nframes 2");
  node("Canvas")->set_active(false);
  const std::filesystem::path dir = SV_BINARY_DIR "/sun_pictures";
  std::filesystem::create_directories(dir);
  const auto& cam = app_->tracking().camera();
  int checked = 0;
  for (const int month : {6, 12})
    for (const int hour : {10, 13, 16}) {
      SCOPED_TRACE(std::to_string(hour) + ":00 on 21." + std::to_string(month));
      p->SetMonth(month);
      p->SetDay(21);
      p->SetTime(static_cast<float>(hour * 60));
      sv::Lighting on;
      gfx_->set_lighting(on);
      run("frames 2");
      auto lit = sv::capture_screen();
      ASSERT_TRUE(lit) << lit.error().message;
      EXPECT_TRUE(sv::write_png((dir / ("arm_awning_" + std::to_string(month) + "_" + std::to_string(hour) + ".png")).string(), *lit));
      sv::Lighting off;
      off.shadows = false;
      gfx_->set_lighting(off);
      run("frames 1");
      auto plain = sv::capture_screen();
      ASSERT_TRUE(plain) << plain.error().message;
      const sv::Vec3 to_sun = glm::normalize(to_sun_in_world(p->sun(), p->north()));
      if (to_sun.y <= 0.05f || glm::dot(to_sun, p->terrace().out) <= 0.05f) continue;  // the wall's own shade
      const Terrace t = p->terrace();
      auto shaded = [&](sv::Vec3 o) { return in_shadow(p->casters(), o, to_sun); };
      // Luminance with and without shadows over a few pixels round a floor point, or -1 off the screen.
      auto ratio_at = [&](sv::Vec3 w) {
        const sv::Vec3 sc = cam.world_to_screen(w);
        const int x = static_cast<int>(std::lround(sc.x)), y = lit->height - 1 - static_cast<int>(std::lround(sc.y));
        if (x < 2 || y < 2 || x >= lit->width - 2 || y >= lit->height - 2 || sc.z <= 0) return -1.0;
        double a = 0, b = 0;
        for (int dy = -2; dy <= 2; ++dy)
          for (int dx = -2; dx <= 2; ++dx) {
            const std::size_t i = (static_cast<std::size_t>(y + dy) * lit->width + (x + dx)) * 4;
            a += 0.2126 * lit->pixels[i] + 0.7152 * lit->pixels[i + 1] + 0.0722 * lit->pixels[i + 2] + 1;
            b += 0.2126 * plain->pixels[i] + 0.7152 * plain->pixels[i + 1] + 0.0722 * plain->pixels[i + 2] + 1;
          }
        return a / b;
      };
      // Terrace points well inside the shadow or well clear of it (both 10 cm away from any
      // change), on the screen.
      int in = 0, out = 0;
      for (float v = 0.1f; v < t.depth; v += 0.2f)
        for (float u = 0.1f; u < t.width; u += 0.2f) {
          const sv::Vec3 q = t.corner(u, v);
          const bool s0 = shaded(q);
          bool uniform = true;
          for (sv::Vec3 d : {t.along * 0.1f, -t.along * 0.1f, t.out * 0.1f, -t.out * 0.1f}) uniform &= shaded(q + d) == s0;
          if (!uniform) continue;
          const double r = ratio_at(q);
          if (r < 0) continue;
          if (s0) {
            EXPECT_LT(r, 0.8) << "shaded by the rays, not in the picture, at (" << u << ", " << v << ")";
            ++in;
          } else {
            EXPECT_GT(r, 0.9) << "lit by the rays, shaded in the picture, at (" << u << ", " << v << ")";
            ++out;
          }
        }
      checked += in;
    }
  EXPECT_GT(checked, 0) << "no shaded terrace point was on the screen at any hour";
}

TEST_F(SunStudy, TheFrontBarsShadowLandsWhereTheRaysPutIt) {
  SunPanel* p = open(47.5, 19.04, 2, 21, 6, 10 * 60);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->has_product());
  draw();
  // See the floor in front of the wall; the interface out of the way.
  run("move 0.4 2.2 -1.2\nlook 0 0.3 2.2\nframes 2");
  node("Canvas")->set_active(false);
  run("frames 2");
  const Terrace t = p->terrace();
  // The front bar: the product's vertices furthest from the wall; their middle.
  float front = -1e9f;
  for (const auto& tri : p->casters())
    for (sv::Vec3 q : {tri.a, tri.b, tri.c}) front = std::max(front, glm::dot(q - t.origin, t.out));
  sv::Vec3 bar{0};
  int n = 0;
  for (const auto& tri : p->casters())
    for (sv::Vec3 q : {tri.a, tri.b, tri.c})
      if (glm::dot(q - t.origin, t.out) > front - 0.03f)
        bar += q, ++n;
  ASSERT_GT(n, 0) << "front " << front << " of " << p->casters().size() << " triangles";
  bar /= static_cast<float>(n);
  const sv::Vec3 to_sun = glm::normalize(to_sun_in_world(p->sun(), p->north()));
  ASSERT_GT(to_sun.y, 0.2f);
  const float floor_y = t.origin.y;
  const sv::Vec3 hit = bar - to_sun * ((bar.y - floor_y) / to_sun.y);

  auto lit = sv::capture_screen();
  ASSERT_TRUE(lit) << lit.error().message;
  sv::Lighting off;
  off.shadows = false;
  gfx_->set_lighting(off);
  run("frames 1");
  auto plain = sv::capture_screen();
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_TRUE(sv::write_png(SV_BINARY_DIR "/shade_front_bar.png", *lit));

  // Along the floor through the expected point, straight out from the wall: shadowed on the
  // wall's side of the bar's shadow, lit beyond it. The edge is where the ratio of the two
  // pictures crosses half way.
  const auto& cam = app_->tracking().camera();
  auto ratio_at = [&](sv::Vec3 w) {
    const sv::Vec3 s = cam.world_to_screen(w);
    const int x = static_cast<int>(std::lround(s.x)), y = lit->height - 1 - static_cast<int>(std::lround(s.y));
    if (x < 0 || y < 0 || x >= lit->width || y >= lit->height) return -1.0;
    auto lum = [&](const sv::Image& im) {
      const auto* px = &im.pixels[(static_cast<std::size_t>(y) * im.width + x) * 4];
      return 0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2] + 1;
    };
    return lum(*lit) / lum(*plain);
  };
  const sv::Vec3 out = t.out;
  // Where the rays put the edge: along the same line, the last floor point whose ray towards
  // the sun meets one of the product's triangles (the bar is thick: its lowest outer edge
  // casts the shadow's outer edge, not its middle).
  auto shaded = [&](sv::Vec3 o) { return in_shadow(p->casters(), o, to_sun); };
  float rays_edge = -1;
  for (float d = -0.25f; d <= 0.25f; d += 0.0025f)
    if (shaded(hit + out * d)) rays_edge = d;
  ASSERT_GT(rays_edge, -0.25f) << "the rays find no shadow near the bar's";
  const double inside = ratio_at(hit - out * 0.25f), outside = ratio_at(hit + out * 0.25f);
  ASSERT_GT(inside, 0) << "the shadow's near side is off the screen";
  ASSERT_GT(outside, 0) << "the floor beyond it is off the screen";
  ASSERT_LT(inside, outside * 0.85) << "no shadow on the wall's side of the front bar's shadow";
  const double half = (inside + outside) / 2;
  float edge = 0;
  for (float d = -0.25f; d <= 0.25f; d += 0.005f)
    if (ratio_at(hit + out * d) < half) edge = d;
  const sv::Vec3 a = cam.world_to_screen(hit + out * rays_edge), b = cam.world_to_screen(hit + out * edge);
  EXPECT_LT(glm::length(sv::Vec2(a.x - b.x, a.y - b.y)), 4.0f)
      << "the picture's edge lies " << (edge - rays_edge) * 100 << " cm from the rays' edge";
}

// What the user types reaches the study: each field ends its edit with Enter (or a tap
// elsewhere), the value is kept within its range and shown back, and the place is kept in
// the settings; a text that is no number changes nothing.
TEST_F(SunStudy, TypedValuesSetThePlaceAndTheWallsHeading) {
  SunPanel* p = open(47.5, 19.04, 2, 21, 6, 13 * 60);
  ASSERT_TRUE(p && p->latitudeField && p->longitudeField && p->headingField) << "the panel's fields did not resolve";
  auto type_into = [&](const char* field, const std::string& text) {
    run(std::string("tap Canvas/ARMenu/SunPanel/") + field + "\nframes 1");
    for (int i = 0; i < 12; ++i) sv::input().inject_key(sv::Key::backspace);
    sv::input().inject_text(text);
    sv::input().inject_key(sv::Key::enter);
    run("frames 2");
  };
  struct Case {
    const char* field;
    const char* typed;
    double SunPanel::*value;
    double expected;
    const char* shown;
  } cases[] = {
      {"LatField", "-33,92", &SunPanel::latitude, -33.92, "-33.920"},
      {"LonField", "151.2", &SunPanel::longitude, 151.2, "151.200"},
      {"LatField", "95", &SunPanel::latitude, 89.9, "89.900"},  // kept within the poles
      {"LatField", "-", &SunPanel::latitude, 89.9, "89.900"},   // no number: nothing changes
      {"HeadingField", "200", &SunPanel::heading, 200, "200"},
      {"HeadingField", "370", &SunPanel::heading, 10, "10"},
  };
  // The simulated room knows its north: the wall's heading is the room's, not typed.
  EXPECT_FALSE(p->headingField->interactable);
  EXPECT_EQ(p->headingField->text(), "180");
  // A phone's AR session does not: the heading is typed (or from the compass).
  app_->tracking().set_knows_north(false);
  run("frames 1");
  EXPECT_TRUE(p->headingField->interactable);
  for (const Case& c : cases) {
    type_into(c.field, c.typed);
    EXPECT_NEAR(p->*c.value, c.expected, 1e-4) << c.field << " typed " << c.typed;
    sv::ui::InputField* f = c.value == &SunPanel::heading ? p->headingField.get()
                            : c.value == &SunPanel::latitude ? p->latitudeField.get() : p->longitudeField.get();
    EXPECT_EQ(f->text(), c.shown) << c.field << " typed " << c.typed;
    EXPECT_FALSE(f->is_focused());
  }
  EXPECT_NEAR(p->wall_heading(), 10, 1e-6);
  EXPECT_EQ(sv::settings().get_int("SUN_LONGITUDE_MDEG"), 151200);
}

// "Here" takes the place where the device tells it, and says so where it does not; the
// compass turns the wall's heading (the camera looks at the wall) until a heading is typed.
TEST_F(SunStudy, HereAndCompassFollowTheDeviceWhereItTells) {
  SunPanel* p = open(47.5, 19.04, 2, 21, 6, 13 * 60);
  ASSERT_TRUE(p);
  auto place_line = [&] { return p->placeText->text; };
  struct Case {
    sv::LocationStatus answer;
    double lat, lon;
    const char* says;
  } cases[] = {
      {sv::LocationStatus::denied, 0, 0, "47.50\u00b0 N  19.04\u00b0 E (location not allowed)"},
      {sv::LocationStatus::unavailable, 0, 0, "47.50\u00b0 N  19.04\u00b0 E (this device does not tell)"},
      {sv::LocationStatus::found, 60.17, 24.94, "60.17\u00b0 N  24.94\u00b0 E (from this device)"},
  };
  for (const Case& c : cases) {
    sv::set_location_answer(c.answer, {c.lat, c.lon, 20});
    run("tap Canvas/ARMenu/SunPanel/HereButton\nframes 1");
    EXPECT_EQ(place_line(), c.says);
  }
  EXPECT_NEAR(p->latitude, 60.17, 1e-4);
  EXPECT_EQ(p->latitudeField->text(), "60.170");

  app_->tracking().set_knows_north(false);  // as in a phone's AR session
  sv::set_compass_heading(30);  // the camera looks north-north-east: the wall faces south-south-west
  run("tap Canvas/ARMenu/SunPanel/CompassButton\nframes 1");
  EXPECT_TRUE(p->following_compass());
  EXPECT_NEAR(p->wall_heading(), 210, 1e-6);
  sv::set_compass_heading(300);
  run("frames 1");
  EXPECT_NEAR(p->wall_heading(), 120, 1e-6);
  run("tap Canvas/ARMenu/SunPanel/HeadingField\nframes 1");
  for (int i = 0; i < 4; ++i) sv::input().inject_key(sv::Key::backspace);
  sv::input().inject_text("45");
  sv::input().inject_key(sv::Key::enter);
  run("frames 2");
  EXPECT_FALSE(p->following_compass());
  EXPECT_NEAR(p->wall_heading(), 45, 1e-6);
  sv::reset_location();
}

}  // namespace
