// The key light's shadow, laid over the camera picture by the shadow catcher and cast on the
// products themselves; its map fitted to what casts, so small and large products both get
// sharp edges; contact shadows where a part meets a plane; and 4x multisampled edges.
#include <algorithm>
#include <cmath>

#include "engine/ar/camera.h"
#include "engine/ar/simulated_tracking.h"
#include "gfx_fixture.h"

namespace sv::gfx_testing {
namespace {

class ShadowsDraw : public GfxTest {
 protected:
  // A grey floor of `half` metres each way around the origin, as the camera picture.
  void floor(float half) {
    BackdropSurface s;
    s.outline = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};  // its front faces up
    s.color = {0.8f, 0.8f, 0.8f, 1};
    gfx->set_backdrop({s});
  }
  // Looking straight down from `height` at the origin.
  void look_down(float height, float fov = 60) { look_from({0, height, 0}, quat_from_euler({90, 0, 0}), fov); }
  Vec2 on_screen(Vec3 w, float height, float fov = 60) {
    ArCamera cam;
    cam.set_screen_size({kWidth, kHeight});
    cam.set_fov_y(fov);
    cam.set_pose({0, height, 0}, quat_from_euler({90, 0, 0}));
    const Vec3 s = cam.world_to_screen(w);
    return {s.x, kHeight - 1 - s.y};
  }
  static int grey(Rgba p) { return p[0]; }
};

// Straight down, a plate 0.5 m over the floor darkens the floor under it (outside its own
// outline, as the camera sees it from a side), and only while shadows are on.
TEST_F(ShadowsDraw, AKeyLightShadowDarkensTheCameraPictureWhereItFalls) {
  floor(3);
  gfx->set_lighting({.direction = glm::normalize(Vec3(0.6f, -1, 0)), .intensity = 0.7f});
  auto plate = std::make_shared<Material>(find_shader("Standard"), "Plate");
  cube({-0.6f, 0.5f, 0}, plate, Vec3(0.6f, 0.05f, 0.6f));
  look_down(3);
  // The shadow lands 0.3 m along +x from under the plate (-0.6 to 0 in x), partly beyond
  // the plate as the camera sees it; compare it with open floor.
  const Vec2 shade = on_screen({-0.12f, 0, 0}, 3), open = on_screen({1.2f, 0, 0.8f}, 3);
  Image lit = frame();
  const int in_shadow = grey(pixel(lit, int(shade.x), int(shade.y))), in_light = grey(pixel(lit, int(open.x), int(open.y)));
  EXPECT_LT(in_shadow, in_light * 0.7) << in_shadow << " against " << in_light;
  gfx->set_lighting({.direction = glm::normalize(Vec3(0.6f, -1, 0)), .intensity = 0.7f, .shadows = false});
  Image off = frame();
  EXPECT_NEAR(grey(pixel(off, int(shade.x), int(shade.y))), grey(pixel(off, int(open.x), int(open.y))), 3);
}

// Over a real camera's picture (no backdrop of our own) the shadow lands on the detected
// planes through the catcher: the picture (here the clear colour) darkens under the shadow.
TEST_F(ShadowsDraw, OverACameraPictureTheCatcherDarkensTheDetectedPlanes) {
  auto t = SimulatedTracking::load(SV_CONTENT_DIR "/rooms/showroom.json");
  ASSERT_TRUE(t) << t.error().message;
  auto& tracking = **t;
  tracking.detect_all();
  tracking.set_planes_visible(false);
  tracking.set_points_visible(false);
  tracking.camera().set_screen_size({kWidth, kHeight});
  tracking.camera().set_pose({0, 2.5f, 1.0f}, quat_from_euler({90, 0, 0}));
  gfx->set_tracking(&tracking);
  gfx->set_camera(&tracking.camera());
  gfx->set_clear_color({0.5f, 0.5f, 0.5f, 1});
  auto plate = std::make_shared<Material>(find_shader("Standard"), "Plate");
  cube({-0.4f, 0.6f, 1.0f}, plate, Vec3(0.5f, 0.05f, 0.5f));
  const Vec3 light = glm::normalize(Vec3(0.6f, -1, 0));
  auto at = [&](const Image& img, Vec3 w) {
    const Vec3 s = tracking.camera().world_to_screen(w);
    return grey(pixel(img, int(s.x), kHeight - 1 - int(s.y)));
  };
  gfx->set_lighting({.direction = light, .intensity = 0.7f});
  Image on = frame();
  // The shadow spans -0.65 to -0.15 + 0.36 in x on the floor, partly beyond the plate.
  EXPECT_LT(at(on, {0.1f, 0, 1.0f}), 110) << "shadow on the floor";
  EXPECT_NEAR(at(on, {0.9f, 0, 1.6f}), 128, 2) << "open floor shows the picture as it is";
  gfx->set_lighting({.direction = light, .intensity = 0.7f, .shadows = false});
  EXPECT_NEAR(at(frame(), {0.1f, 0, 1.0f}), 128, 2);
}

// Products shadow each other and themselves: a board under a plate is darker where the
// plate's shadow falls on it than beside it.
TEST_F(ShadowsDraw, ProductsAreShadowedByTheirOwnParts) {
  gfx->set_lighting({.direction = glm::normalize(Vec3(0.6f, -1, 0)), .intensity = 0.8f});
  auto paint = std::make_shared<Material>(find_shader("Standard"), "Paint");
  paint->set_color({0.3f, 0.3f, 0.3f, 1});
  cube({0, 0, 0}, paint, Vec3(3, 0.05f, 3));               // the board
  cube({-0.8f, 0.6f, 0}, paint, Vec3(0.8f, 0.05f, 0.8f));  // the plate over its left
  look_down(4);
  Image img = frame();
  // The plate's shadow spans -0.84 to -0.04 in x on the board; the camera sees it past the
  // plate's right edge.
  const Vec2 shade = on_screen({-0.15f, 0.03f, 0}, 4), beside = on_screen({0.8f, 0.03f, 0}, 4);
  EXPECT_LT(grey(pixel(img, int(shade.x), int(shade.y))) + 15, grey(pixel(img, int(beside.x), int(beside.y))));
}

// The map is fitted to what casts: the edge of a 60 cm blind's shadow and of a 6 m awning's
// are each only a few pixels soft when each fills the picture.
TEST_F(ShadowsDraw, SmallAndLargeCastersBothGetSharpEdges) {
  for (float size : {0.6f, 6.0f}) {
    SCOPED_TRACE(size);
    scene.clear();
    floor(size * 4);
    gfx->set_lighting({.direction = {0, -1, 0}, .intensity = 0.7f});
    auto m = std::make_shared<Material>(find_shader("Standard"), "Blind");
    cube({0, size * 0.3f, 0}, m, Vec3(size, size * 0.02f, size));
    // Camera low and to the side, so the floor beyond the caster's edge shows its shadow's edge.
    const float h = size * 1.2f;
    look_from({size * 0.9f, h, 0}, quat_from_euler({90, 0, 0}));
    Image img = frame();
    // Along the middle row, from the shadowed floor out to the lit floor: how many pixels
    // lie between the two levels.
    const int y = kHeight / 2;
    std::vector<int> row;
    for (int x = 0; x < kWidth; ++x) row.push_back(grey(pixel(img, x, y)));
    // The open floor is at the far right; the caster itself is brighter than either.
    const int dark = *std::min_element(row.begin(), row.end()), light = row.back();
    ASSERT_GT(light - dark, 30) << "both a shadow and open floor in view";
    int between = 0;
    for (int v : row) between += v > dark + (light - dark) / 5 && v < light - (light - dark) / 5;
    EXPECT_LE(between, 4);
  }
}

// Where a post stands on the floor the floor darkens right at its foot, on the side the key
// light's shadow does not reach, and fades out a few centimetres away.
TEST_F(ShadowsDraw, ContactShadowWhereAPartMeetsTheFloor) {
  floor(3);
  const Vec3 light = glm::normalize(Vec3(1, -1, 0));  // its shadow runs along +x from the post
  auto m = std::make_shared<Material>(find_shader("Standard"), "Post");
  cube({0.8f, 0.5f, 0}, m, Vec3(0.1f, 1.0f, 0.1f));
  look_down(2.5f);
  gfx->set_lighting({.direction = light, .intensity = 0.7f, .shadows = false});
  Image off = frame();
  gfx->set_lighting({.direction = light, .intensity = 0.7f});
  Image on = frame();
  auto darkening = [&](float z) {
    const Vec2 p = on_screen({0.8f, 0, z}, 2.5f);
    const int x = int(std::lround(p.x)), y = int(std::lround(p.y));
    return grey(pixel(off, x, y)) - grey(pixel(on, x, y));
  };
  EXPECT_GT(darkening(-0.095f), 10) << "4 cm from the foot";
  EXPECT_LE(darkening(-0.5f), 1) << "open floor";
}

// A cut-out casts the shadow of what is drawn of it: the light passes through a masked
// plate's hole (its base colour texture's alpha, through the texture's offset) onto the
// floor. A blended one casts where it is mostly opaque; glass casts nothing.
TEST_F(ShadowsDraw, CutOutsCastShadowsWithTheirHoles) {
  // 8 x 8 texels, the alpha gone from columns 3-4, rows 2-5: the plate's middle.
  Image holed(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      std::uint8_t* p = holed.at(x, y);
      p[0] = p[1] = p[2] = 200;
      p[3] = (x >= 3 && x <= 4 && y >= 2 && y <= 5) ? 0 : 255;
    }
  // The light travels along +x and down at 45 degrees: the 1.2 m plate 0.6 m over the floor
  // shadows x 0 to 1.2, of which the camera above sees the floor past x 0.75. An offset of
  // -0.25 moves the hole to x 0.15-0.45 of the plate, its light to x 0.75-1.05 of the floor.
  const Vec3 light = glm::normalize(Vec3(1, -1, 0));
  const Vec3 through_hole{0.9f, 0, 0}, solid{0.9f, 0, 0.4f}, open{-1.8f, 0, 0.8f};
  struct Case {
    const char* what;
    AlphaMode mode;
    float alpha;   // of the base colour
    float offset;  // of the texture, in u
    bool hole_lit, solid_dark;
  } cases[] = {
      {"mask, hole moved by the offset", AlphaMode::mask, 1, -0.25f, true, true},
      {"mask, no offset: the hole is elsewhere", AlphaMode::mask, 1, 0, false, true},
      {"opaque: the texture's alpha is no hole", AlphaMode::opaque, 1, -0.25f, false, true},
      {"blend, mostly opaque", AlphaMode::blend, 0.9f, -0.25f, true, true},
      {"blend, glass", AlphaMode::blend, 0.3f, -0.25f, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scene.clear();
    floor(3);
    gfx->set_lighting({.direction = light, .intensity = 0.7f});
    auto m = std::make_shared<Material>(find_shader("Standard"), "Screen");
    m->set_color({1, 1, 1, c.alpha});
    m->set_main_texture(make_texture(holed));
    m->set_main_texture_offset({c.offset, 0});
    m->set_alpha_mode(c.mode);
    m->set_double_sided(true);
    Node& q = quad({0, 0.6f, 0}, m, Vec3(1.2f, 1.2f, 1));
    q.transform().set_rotation(quat_from_euler({90, 0, 0}));  // flat, over the floor
    look_down(3);
    Image img = frame();
    auto at = [&](Vec3 w) {
      const Vec2 s = on_screen(w, 3);
      return grey(pixel(img, int(s.x), int(s.y)));
    };
    const int lit = at(open);
    ASSERT_GT(lit, 60);
    EXPECT_EQ(at(through_hole) > lit * 0.85, c.hole_lit) << at(through_hole) << " against open floor " << lit;
    EXPECT_EQ(at(solid) < lit * 0.7, c.solid_dark) << at(solid) << " against open floor " << lit;
  }
}

// Edges are multisampled in headless pictures: a slanted edge has pixels part covered; with
// one sample a pixel is either the quad or the clear colour.
TEST(Multisampling, SlantedEdgesHavePartCoveredPixelsWithFourSamples) {
  for (int samples : {1, 4}) {
    SCOPED_TRACE(samples);
    set_screen_size(96, 64);
    GfxOptions o = options(96, 64);
    o.samples = samples;
    auto g = GfxBackend::create(o);
    if (!g) GTEST_SKIP() << "no EGL device could be created: " << g.error().message;
    auto& gfx = *g;
    gfx->set_clear_color({0, 0, 0, 1});
    gfx->set_view(CameraView::perspective({0, 0, 0}, Quat(1, 0, 0, 0), 60, 96.0f / 64));
    Scene scene;
    Node& n = create_primitive(PrimitiveType::quad, scene);
    n.transform().set_position({0, 0, 3});
    n.transform().set_rotation(quat_angle_axis(20, {0, 0, 1}));
    auto m = std::make_shared<Material>(find_shader("Unlit/Color"), "Red");
    m->set_color({1, 0, 0, 1});
    n.get_component<MeshRenderer>()->set_shared_material(m);
    ASSERT_TRUE(gfx->draw(&scene));
    auto img = gfx->read_pixels();
    ASSERT_TRUE(img);
    const int partial = count_pixels(*img, 0, 0, 96, 64, [](Rgba p) { return p[0] > 40 && p[0] < 215; });
    if (samples == 1) EXPECT_EQ(partial, 0);
    else EXPECT_GT(partial, 20);
  }
  set_screen_size(1280, 720);
}

}  // namespace
}  // namespace sv::gfx_testing
