// Whole frames: target and readback sizes, the frame loop and capture, the room as the camera
// sees it, the tracking visualisation, determinism and the golden picture.
#include <cstdlib>
#include <filesystem>

#include "engine/ar/camera.h"
#include "engine/ar/room.h"
#include "engine/ar/simulated_tracking.h"
#include "engine/platform/capture.h"
#include "engine/time/frame_loop.h"
#include "engine/ui/ui.h"
#include "gfx_fixture.h"

namespace sv::gfx_testing {
namespace {

using Frame = GfxTest;

// Renders small scenes to an image and checks its pixels, from target sizes and capture to a
// golden picture of a composed scene. A test fills the fixture's scene with cubes or interface
// nodes, sets the view or room on gfx, and calls frame() to get the picture. RoomFrame adds a
// simulated showroom whose camera both draws the frame and tells the tests where a world point
// lands in it. Image rows count down from the top while screen and clip coordinates count up, so
// projected points are flipped before a pixel is read. The screen size lives outside the fixture,
// so tests that change it must mind the ones after them.
Node& ui_canvas(Scene& scene) {
  Node& n = scene.create_node("Canvas");
  ui::add_rect(n);
  n.add_component<ui::Canvas>();
  return n;
}

// A band of the interface along the top edge of the screen.
void top_band(Scene& scene, Node& canvas, int height, Color c) {
  Node& n = scene.create_node("Band", &canvas);
  auto& rt = ui::add_rect(n);
  // Both anchors sit on the top edge and span its width, so a width delta of 0 means full width.
  // The pivot at the top makes the height grow downwards: a height of 3 covers rows 0 to 2.
  rt.anchor_min = {0, 1};
  rt.anchor_max = {1, 1};
  rt.pivot = {0.5f, 1};
  rt.size_delta = {0, float(height)};
  n.add_component<ui::Image>().color = c;
}

TEST_F(Frame, ReadbackHasTheTargetSizeAndTopRowsFirst) {
  register_ui_types();
  Node& c = ui_canvas(scene);
  top_band(scene, c, 3, {1, 0, 0, 1});
  // The list covers a single pixel, an odd size, growth and shrinking. 33 x 17, for one, must give
  // 33 x 17 x 4 = 2244 bytes, with no padding at the row ends.
  const std::pair<int, int> sizes[] = {{1, 1}, {33, 17}, {320, 200}, {160, 120}};
  for (auto [w, h] : sizes) {
    // The interface is laid out by the screen size and the picture by the target size, so both
    // change together.
    set_screen_size(w, h);
    ASSERT_TRUE(gfx->resize(w, h));
    Image img = frame();
    ASSERT_EQ(img.width, w);
    ASSERT_EQ(img.height, h);
    ASSERT_EQ(img.pixels.size(), std::size_t(w) * h * 4);
    // Tells the row order: if rows came bottom first, the band would be in the last rows and this
    // pixel would have the clear colour.
    EXPECT_TRUE(near_rgba(img, 0, 0, {255, 0, 0, 255})) << w << "x" << h;
    // At 1 x 1 the 3 pixel band covers the whole picture, so no clear colour is left to look for.
    if (h > 3) {
      EXPECT_TRUE(near_rgba(img, w - 1, h - 1, kClear)) << w << "x" << h;
    }
  }
}

// With 0 x 0 in the options the size is taken from the screen at each draw, so a change shows in
// the next picture without a call to resize().
TEST(FrameTarget, FollowsTheScreenSizeWhenNoneIsGiven) {
  set_screen_size(96, 64);
  auto gfx = GfxBackend::create(options(0, 0));
  if (!gfx) GTEST_SKIP() << "no EGL device could be created: " << gfx.error().message;
  ASSERT_TRUE((*gfx)->draw(nullptr));
  EXPECT_EQ((*gfx)->read_pixels()->width, 96);
  set_screen_size(50, 70);  // a rotated device
  ASSERT_TRUE((*gfx)->draw(nullptr));
  auto img = (*gfx)->read_pixels();
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 50);
  EXPECT_EQ(img->height, 70);
  // The screen size outlives this test, so it is put back for the ones that follow.
  set_screen_size(1280, 720);
}

TEST(FrameTarget, RefusesBadSizesAndReadingBeforeDrawing) {
  // Stands before the skip, so a bad size has to be refused as invalid even on a machine without
  // an EGL device.
  EXPECT_EQ(GfxBackend::create(options(10, 0)).error().kind, ErrorKind::invalid);
  auto gfx = GfxBackend::create(options(8, 8));
  if (!gfx) GTEST_SKIP() << "no EGL device could be created: " << gfx.error().message;
  // A target exists by now, but nothing has been drawn into it, which is reported as not_found
  // rather than as an empty picture.
  EXPECT_EQ((*gfx)->read_pixels().error().kind, ErrorKind::not_found);
  EXPECT_EQ((*gfx)->resize(0, 5).error().kind, ErrorKind::invalid);
  EXPECT_EQ((*gfx)->width(), 8) << "a refused resize keeps the old target";
  EXPECT_TRUE((*gfx)->draw(nullptr));
  EXPECT_TRUE((*gfx)->read_pixels());
}

TEST_F(Frame, AttachedToTheLoopItDrawsEachFrameAndServesCapture) {
  register_ui_types();
  Node& c = ui_canvas(scene);
  // As tall as the screen, so the band fills it and the centre pixel tested below must be blue.
  top_band(scene, c, kHeight, {0, 0, 1, 1});
  {
    // The loop lives only in this inner block; gfx is attached to it and has to be detached before
    // the block ends.
    FrameLoop loop(scene);
    gfx->attach(loop);
    EXPECT_TRUE(has_screen_capture());
    loop.frame(1.0f / 60);
    // Goes through the platform's capture call, not gfx, which shows that attach() put the backend
    // behind it.
    auto shot = capture_screen();
    ASSERT_TRUE(shot) << shot.error().message;
    EXPECT_EQ(shot->width, kWidth);
    EXPECT_TRUE(near_rgba(*shot, kWidth / 2, kHeight / 2, {0, 0, 255, 255}));
    gfx->detach();
    EXPECT_FALSE(has_screen_capture());
  }
}

class RoomFrame : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    // The base SetUp() can leave gfx null, and its return does not end this one, so stop before
    // gfx is used.
    if (!gfx) return;
    auto t = SimulatedTracking::load(SV_CONTENT_DIR "/rooms/showroom.json");
    ASSERT_TRUE(t) << t.error().message;
    tracking = std::move(*t);
    // Must equal the frame's size, or the points from world_to_screen() would not match pixels of
    // the picture.
    tracking->camera().set_screen_size({kWidth, kHeight});
    gfx->set_room(tracking->room());
    // Only the camera's address is handed over, so tracking has to stay alive while frames are
    // drawn.
    gfx->set_camera(&tracking->camera());
    gfx->set_lighting({});
  }
  std::unique_ptr<SimulatedTracking> tracking;
};

TEST_F(RoomFrame, TheCameraSeesFloorBelowAndWallAhead) {
  Image img = frame();
  const RoomPlane* floor = tracking->room().find_plane("floor");
  const RoomPlane* wall = tracking->room().find_plane("back_wall");
  ASSERT_TRUE(floor && wall);
  ArCamera& cam = tracking->camera();
  auto at = [&](Vec3 w) {
    Vec3 s = cam.world_to_screen(w);
    // Screen y counts up from the bottom and image rows down from the top. In a picture 120 high,
    // a y of 10.7 becomes row 120 - 1 - 10 = 109.
    int x = int(s.x), y = kHeight - 1 - int(s.y);
    EXPECT_TRUE(cam.in_view(w) && x >= 0 && y >= 0 && x < kWidth && y < kHeight);
    // A failed EXPECT does not stop the test, so the view check and the clamps keep the read
    // inside the image even then.
    return cam.in_view(w) ? pixel(img, std::clamp(x, 0, kWidth - 1), std::clamp(y, 0, kHeight - 1)) : Rgba{};
  };
  Rgba f = at({0.25f, 0, 2.0f}), w = at({0.2f, 1.4f, 2.5f});
  // Floor is the room's brown, wall its off-white: hue order and brightness give them away.
  EXPECT_GT(f[0], f[2] + 10);
  EXPECT_LT(f[0], 200);
  EXPECT_GT(w[0], 170);
  EXPECT_GT(w[2], 150);
}

TEST_F(RoomFrame, ModelsDrawOverTheCameraPictureEvenBehindAWall) {
  // Unlit, so the expected pixel is plain red whatever the room's lighting does.
  cube({0, 1.4f, 4.0f}, unlit_color({1, 0, 0, 1}), Vec3(0.5f));  // behind the back wall (z 2.5)
  Image img = frame();
  Vec3 s = tracking->camera().world_to_screen({0, 1.4f, 4.0f});
  EXPECT_TRUE(near_rgba(img, int(s.x), kHeight - 1 - int(s.y), {255, 0, 0, 255}));
}

// A captured room's scan is its camera picture and, unlike flat surfaces, hides the models
// behind it; a model in front of it, or standing on the wall it shows, is drawn whole.
TEST_F(Frame, AScanHidesTheModelsBehindItOnly) {
  Room room;
  // A rectangle 6 wide and 3 high at z = 2. The camera stands at z = 0 looking along +z, so the
  // normals of -z face it.
  room.mesh.positions = {{-3, 0, 2}, {3, 0, 2}, {3, 3, 2}, {-3, 3, 2}};  // a wall ahead
  room.mesh.normals.assign(4, Vec3(0, 0, -1));
  room.mesh.indices = {0, 1, 2, 0, 2, 3};
  gfx->set_room(room);
  gfx->set_view(CameraView::perspective({0, 1.5f, 0}, Quat(1, 0, 0, 0), 60, float(kWidth) / kHeight));
  gfx->set_lighting({});
  cube({-0.6f, 1.5f, 3.0f}, unlit_color({1, 0, 0, 1}), Vec3(0.4f));   // behind the wall
  cube({0.6f, 1.5f, 1.2f}, unlit_color({0, 0, 1, 1}), Vec3(0.4f));    // in front of it
  // Its centre at 1.9 plus half of 0.2 puts the back face at exactly z = 2, level with the scan:
  // the case where hiding by depth could wrongly cut into a model.
  cube({0, 0.7f, 1.9f}, unlit_color({0, 1, 0, 1}), Vec3(0.2f));       // its back on the wall
  Image img = frame();
  auto at = [&](Vec3 w) {
    // Has to repeat the arguments of set_view() above, or the points would be looked up in the
    // wrong place.
    Mat4 vp = CameraView::perspective({0, 1.5f, 0}, Quat(1, 0, 0, 0), 60, float(kWidth) / kHeight).projection *
              CameraView::perspective({0, 1.5f, 0}, Quat(1, 0, 0, 0), 60, float(kWidth) / kHeight).view;
    Vec4 c = vp * Vec4(w, 1);
    // Dividing by w gives -1 to 1 across the picture, which is scaled to pixels. The y term is
    // subtracted to turn it downwards: 1 is row 0 and 0 is the middle row.
    return std::pair<int, int>{int((c.x / c.w * 0.5f + 0.5f) * kWidth), int((0.5f - c.y / c.w * 0.5f) * kHeight)};
  };
  auto [rx, ry] = at({-0.6f, 1.5f, 3.0f});
  auto [bx, by] = at({0.6f, 1.5f, 1.2f});
  auto [gx, gy] = at({0, 0.7f, 1.9f});
  Rgba hidden = pixel(img, rx, ry);
  // Grey has nearly equal red and blue, while the unlit red cube would differ by 255.
  EXPECT_LT(std::abs(int(hidden[0]) - int(hidden[2])), 20) << "the grey scan, not the red model behind it";
  EXPECT_TRUE(near_rgba(img, bx, by, {0, 0, 255, 255}));
  EXPECT_TRUE(near_rgba(img, gx, gy, {0, 255, 0, 255}));
}

TEST_F(RoomFrame, TrackingVisualisationFollowsItsSwitches) {
  // Taken before any detection and before gfx knows the tracking, as the baseline for both
  // comparisons below.
  Image plain = frame();
  tracking->detect_all();
  tracking->update(0.1f);
  ASSERT_FALSE(tracking->point_clouds().empty());
  gfx->set_tracking(tracking.get());
  auto yellow = [](Rgba p) { return p[0] > 230 && p[1] > 180 && p[2] < 90; };

  Image shown = frame();
  EXPECT_GT(count_pixels(shown, 0, 0, kWidth, kHeight, yellow), 10) << "feature points";
  EXPECT_GT(compare_images(shown, plain).differing_pixels, std::size_t(kWidth * kHeight / 4)) << "planes overlaid";

  tracking->set_points_visible(false);
  EXPECT_EQ(count_pixels(frame(), 0, 0, kWidth, kHeight, yellow), 0);
  tracking->set_planes_visible(false);
  // A threshold of 0 asks for identical pixels, although the tracking is still attached with its
  // planes and points detected.
  EXPECT_EQ(compare_images(frame(), plain, 0).differing_pixels, 0u) << "nothing of the visualisation is left";
}

// One picture of everything; the same input gives the same pixels, frame after frame.
TEST_F(RoomFrame, ComposedFrameIsDeterministicAndMatchesItsGolden) {
  register_ui_types();
  auto fabric = std::make_shared<Material>(find_shader("Standard"), "Fabric");
  Image stripes(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // Rows 0 to 3 and 4 to 7 differ only in green, which makes two horizontal bands; the texture
      // scale of 3 below repeats them along the height.
      std::uint8_t* p = stripes.at(x, y);
      p[0] = 200, p[1] = y < 4 ? 60 : 160, p[2] = 40, p[3] = 255;
    }
  fabric->set_main_texture(make_texture(stripes));
  fabric->set_main_texture_scale({1, 3});
  cube({0.3f, 1.3f, 1.8f}, fabric, {1.2f, 0.8f, 0.2f});
  auto glass = std::make_shared<Material>(find_shader("Transparent"), "Glass");
  glass->set_color({0.3f, 0.6f, 1.0f, 0.4f});
  cube({-0.7f, 1.0f, 1.2f}, glass, Vec3(0.4f));
  Node& c = ui_canvas(scene);
  top_band(scene, c, 14, {0.1f, 0.1f, 0.1f, 0.8f});
  Node& label = scene.create_node("Label", &c);
  auto& rt = ui::add_rect(label);
  rt.anchor_min = {0, 1};
  rt.anchor_max = {1, 1};
  rt.pivot = {0.5f, 1};
  // The width delta of -8 with a centred pivot leaves 4 pixels free at either side; the height
  // matches the band behind.
  rt.size_delta = {-8, 14};
  auto& t = label.add_component<ui::Text>();
  t.text = "120 x 80\ncm";
  t.font_size = 10;
  t.color = {1, 1, 1, 1};
  t.alignment = ui::TextAnchor::middle_left;

  Image a = frame();
  Image b = frame();
  // Compared before the golden check, so a frame that changes from one draw to the next is told
  // apart from one that merely differs from the stored picture.
  EXPECT_EQ(compare_images(a, b, 0).differing_pixels, 0u);
  const char* update = std::getenv("SV_UPDATE_GOLDEN");
  // The tolerance allows small rendering differences: a pixel counts only beyond 6 in a channel,
  // and 0.2 percent may do so, about 38 in a picture of 160 x 120. The last argument asks for an
  // update only when SV_UPDATE_GOLDEN starts with 1.
  auto r = check_golden(a, SV_SOURCE_DIR "/tests/gfx/golden/composed.png", {.channel_threshold = 6, .max_differing_fraction = 0.002},
                        SV_BINARY_DIR "/gfx-failures", update && *update == '1');
  EXPECT_TRUE(r) << r.error().message;
}

TEST(WindowBackend, OpensAWindowWhenThereIsADisplay) {
  const char* d = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  // One non-empty variable is enough to try; a variable set to an empty string counts as unset.
  if (!(d && *d) && !(w && *w)) GTEST_SKIP() << "no display (DISPLAY / WAYLAND_DISPLAY unset): window not tried";
  set_screen_size(64, 48);
  GfxOptions o = options(64, 48, GfxMode::window);
  // Keeps present() from waiting for the display's refresh.
  o.vsync = false;
  auto gfx = GfxBackend::create(o);
  if (!gfx) GTEST_SKIP() << "the display refused a window: " << gfx.error().message;
  EXPECT_TRUE((*gfx)->windowed());
  (*gfx)->set_clear_color({0, 1, 0, 1});
  ASSERT_TRUE((*gfx)->draw(nullptr));
  (*gfx)->present();
  EXPECT_TRUE((*gfx)->poll_events());
  // No scene was drawn, so the green clear colour must fill the picture, and it must still be
  // readable after present().
  EXPECT_TRUE(near_rgba(*(*gfx)->read_pixels(), 5, 5, {0, 255, 0, 255}));
  set_screen_size(1280, 720);
}

}  // namespace
}  // namespace sv::gfx_testing
