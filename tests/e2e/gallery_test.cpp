// The gallery through the real app: the start screen against a data service on loopback, then
// the workspace's gallery page driven by scripts as a person drives it. A thumbnail opens the
// full-screen viewer, two fingers and the wheel zoom it about the point between the fingers
// (or under the mouse), and the viewer closes again. The page and the viewer are also drawn
// headless, to see that the packaged pictures reach the screen with their pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "app/capture/PinchableScrollRect.h"
#include "apps/shadeview-service/data_service.h"
#include "apps/shadeview/app.h"
#include "apps/shadeview/script.h"
#include "tests/e2e/workspace_fixture.h"
#include "engine/ar/simulated_tracking.h"
#include "engine/core/node.h"
#include "engine/core/scene.h"
#include "engine/gfx/gfx.h"
#include "engine/gfx/png.h"
#include "engine/platform/capture.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"

namespace sv::app {

namespace {

namespace fs = std::filesystem;

constexpr const char* kMainMenu = "Canvas/MainMenu";
constexpr const char* kGallery = "Canvas/GalleryMenu";
constexpr const char* kViewer = "Canvas/GalleryMenu/ImageViewer";
constexpr const char* kScrollView = "Canvas/GalleryMenu/ImageViewer/ScrollView";
constexpr const char* kViewport = "Canvas/GalleryMenu/ImageViewer/ScrollView/Viewport";
constexpr const char* kZoomed = "Canvas/GalleryMenu/ImageViewer/ScrollView/Viewport/Content";
constexpr const char* kPicture = "Canvas/GalleryMenu/ImageViewer/ScrollView/Viewport/Content/Image";
constexpr const char* kHint = "Canvas/GalleryMenu/ImageViewer/Hint";

constexpr std::array<const char*, 4> kPictures = {
    "gallery/gallery_01_awning_terrace", "gallery/gallery_02_pergola_garden", "gallery/gallery_03_venetian_office",
    "gallery/gallery_04_zebra_living"};

constexpr const char* kOpenGallery = R"(
tap Canvas/MainMenu/GalleryButton
expect-text Canvas/GalleryMenu/Header/Title Gallery
)";

class Gallery : public sv::test::WorkspaceFixture {
 protected:
  Gallery() : WorkspaceFixture("gallery") {}

  template <class T>
  T* component(const char* path) const {
    sv::Node* n = node(path);
    return n ? n->get_component<T>() : nullptr;
  }
  std::string shown_picture() const {
    auto* img = component<sv::ui::Image>(kPicture);
    return img && img->sprite ? img->sprite->name : std::string();
  }
};

// A point of the content rectangle measured from its lower-left corner, which, unlike its
// local space (origin at the pivot), stays put when the zoom moves the pivot.
sv::Vec2 content_point(const sv::ui::RectTransform& r, sv::Vec2 screen) {
  return r.screen_to_local(screen) - r.rect().min();
}
sv::Vec2 on_screen(const sv::ui::RectTransform& r, sv::Vec2 point) { return r.local_to_screen(point + r.rect().min()); }

void expect_near(sv::Vec2 actual, sv::Vec2 expected, float tolerance, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
}

TEST_F(Gallery, OpensAThumbnailZoomsItWithTwoFingersAndTheWheelAndCloses) {
  run(kOpenGallery);
  EXPECT_TRUE(shown(kGallery));
  EXPECT_FALSE(shown(kMainMenu));
  EXPECT_FALSE(shown(kViewer));

  run("tap Canvas/GalleryMenu/Content/Thumb3");
  ASSERT_TRUE(shown(kViewer));
  EXPECT_EQ(shown_picture(), kPictures[2]);
  // The viewer shows the thumbnail's own picture, decoded from the packaged file.
  auto* picture = component<sv::ui::Image>(kPicture);
  auto* thumb = component<sv::ui::Image>("Canvas/GalleryMenu/Content/Thumb3");
  ASSERT_TRUE(picture && thumb);
  EXPECT_EQ(picture->sprite, thumb->sprite);
  ASSERT_TRUE(picture->sprite->texture);
  EXPECT_EQ(picture->sprite->texture->width(), 640);
  EXPECT_EQ(picture->sprite->texture->height(), 360);

  auto* zoom = component<PinchableScrollRect>(kScrollView);
  auto* content = component<sv::ui::RectTransform>(kZoomed);
  auto* viewport = component<sv::ui::RectTransform>(kViewport);
  ASSERT_TRUE(zoom && content && viewport);
  EXPECT_FLOAT_EQ(zoom->_currentZoom, 1);
  const sv::ui::Rect view = viewport->screen_rect();
  EXPECT_EQ(view, (sv::ui::Rect{0, 0, 1280, 720}));

  // Fingers apart to three times their distance, around a point off the centre: that point
  // of the picture stays under the fingers while the picture grows to three times its size.
  const sv::Vec2 fingers(800, 400);
  const sv::Vec2 under_fingers = content_point(*content, fingers);
  run("pinch 800 400 100 300");
  EXPECT_NEAR(zoom->_currentZoom, 3, 1e-3f);
  run("wait 1");
  EXPECT_FALSE(zoom->_isPinching);
  EXPECT_NEAR(content->transform().local_scale().x, 3, 2e-3f);
  expect_near(on_screen(*content, under_fingers), fingers, 1.0f, "the pinch centre moved");
  EXPECT_FALSE(zoom->blockPan);

  // The wheel zooms about the mouse, which the tap on the thumbnail left there.
  const sv::Vec2 mouse = *sv::ui::screen_center(*node("Canvas/GalleryMenu/Content/Thumb3"));
  const sv::Vec2 under_mouse = content_point(*content, mouse);
  run("log\nwheel 5\nwait 1\nlog");  // five notches, a tenth each
  EXPECT_NEAR(zoom->_currentZoom, 4.5f, 1e-4f);
  EXPECT_NE(out_.str().find("4.5 1 10\n"), std::string::npos) << out_.str();
  EXPECT_NEAR(content->transform().local_scale().x, 4.5f, 3e-3f);
  // The wheel also scrolls, as any scroll view: the content went down by five units at zoom
  // 3 before the zoom to 4.5 about the mouse stretched that by half again.
  const float scrolled = 5 * zoom->scroll_sensitivity * 4.5f / 3;
  expect_near(on_screen(*content, under_mouse), mouse - sv::Vec2(0, scrolled), 1.0f, "the wheel's zoom centre moved");

  // One finger pans the zoomed picture: what lies under it follows it once the drag began.
  const sv::Vec2 grabbed = content_point(*content, {700, 400});
  run("touch 0 began 700 400\ntouch 0 moved 700 380\ntouch 0 moved 600 420\ntouch 0 moved 500 480");
  expect_near(on_screen(*content, grabbed), {500, 500}, 1.0f, "the pan");
  // Released, it glides on, but never so far that the picture leaves part of the screen bare.
  run("touch 0 ended 500 480\nwait 1");
  const sv::ui::Rect panned = content->screen_rect();
  for (int a = 0; a < 2; ++a) {
    EXPECT_LE(panned.min()[a], view.min()[a]) << "axis " << a;
    EXPECT_GE(panned.max()[a], view.max()[a]) << "axis " << a;
  }

  // Out past the smallest zoom: back to 1 and recentred, the picture filling the viewer again.
  run("wheel -9\nframes 2");
  EXPECT_FLOAT_EQ(zoom->_currentZoom, 1);
  expect_near(content->pivot, zoom->centerPivot, 1e-6f, "pivot");
  EXPECT_FLOAT_EQ(content->transform().local_scale().x, 1);
  const sv::ui::Rect back = content->screen_rect();
  expect_near(back.min(), view.min(), 0.01f, "recentred content, lower left");
  expect_near(back.max(), view.max(), 0.01f, "recentred content, upper right");

  run("tap Canvas/GalleryMenu/ImageViewer/CloseButton");
  EXPECT_FALSE(shown(kViewer));
  EXPECT_TRUE(shown(kGallery));
  EXPECT_EQ(shown_picture(), "");

  // Another thumbnail opens its own picture.
  run("tap Canvas/GalleryMenu/Content/Thumb1");
  EXPECT_TRUE(shown(kViewer));
  EXPECT_EQ(shown_picture(), kPictures[0]);
  run("tap Canvas/GalleryMenu/ImageViewer/CloseButton");
  EXPECT_FALSE(shown(kViewer));

  run("tap Canvas/GalleryMenu/Header/BackButton");
  EXPECT_TRUE(shown(kMainMenu));
  EXPECT_FALSE(shown(kGallery));
}

TEST_F(Gallery, TheZoomHintShowsWheneverAPictureOpensAndGoesAfterThreeSeconds) {
  run(kOpenGallery);
  run("tap Canvas/GalleryMenu/Content/Thumb2");
  EXPECT_TRUE(shown(kHint));
  run("wait 2.8");
  EXPECT_TRUE(shown(kHint));
  run("wait 0.3");
  EXPECT_FALSE(shown(kHint));
  EXPECT_TRUE(shown(kViewer));

  run("tap Canvas/GalleryMenu/ImageViewer/CloseButton\ntap Canvas/GalleryMenu/Content/Thumb4");
  EXPECT_EQ(shown_picture(), kPictures[3]);
  EXPECT_TRUE(shown(kHint));
  run("wait 3.1");
  EXPECT_FALSE(shown(kHint));
}

// Mean colour of a picture (rows top to bottom) over a box given in fractions of its size,
// y measured from the top.
sv::Vec3 mean_colour(const sv::Image& img, float fx0, float fy0, float fx1, float fy1) {
  const int x0 = static_cast<int>(fx0 * img.width), x1 = static_cast<int>(fx1 * img.width);
  const int y0 = static_cast<int>(fy0 * img.height), y1 = static_cast<int>(fy1 * img.height);
  sv::Vec3 sum(0);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const std::uint8_t* p = img.at(x, y);
      sum += sv::Vec3(p[0], p[1], p[2]);
    }
  const int n = std::max(1, (x1 - x0) * (y1 - y0));
  return sum / static_cast<float>(n);
}

// Compares a 3 x 3 grid of block means of `part` (a rectangle of the frame, screen pixels with
// the origin bottom-left) with the same blocks of the source picture, over the picture's
// rows [0, rows) (a fraction from the top).
void expect_shows(const sv::Image& frame, const sv::ui::Rect& part, const sv::Image& source, float rows,
                  const std::string& what) {
  ASSERT_FALSE(frame.empty());
  for (int by = 0; by < 3; ++by)
    for (int bx = 0; bx < 3; ++bx) {
      const float u0 = bx / 3.0f, u1 = (bx + 1) / 3.0f;
      const float v0 = by / 3.0f, v1 = (by + 1) / 3.0f;
      const sv::Vec3 want = mean_colour(source, u0, rows * v0, u1, rows * v1);
      const float top = static_cast<float>(frame.height) - (part.y + part.height);
      const sv::Vec3 got = mean_colour(frame, (part.x + u0 * part.width) / frame.width,
                                       (top + v0 * part.height) / frame.height,
                                       (part.x + u1 * part.width) / frame.width,
                                       (top + v1 * part.height) / frame.height);
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], want[c], 6.0f) << what << ", block " << bx << "," << by << ", channel " << c;
    }
}

sv::Image crop(const sv::Image& src, int x0, int y0, int w, int h) {
  sv::Image out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::copy_n(src.at(x0 + x, y0 + y), 4, out.at(x, y));
  return out;
}

TEST_F(Gallery, ThePageAndTheViewerDrawThePackagedPictures) {
  draw();

  std::array<sv::Image, 4> sources;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    auto png = sv::read_png(std::string(SV_CONTENT_DIR "/resources/") + kPictures[i] + ".png");
    ASSERT_TRUE(png) << png.error().message;
    sources[i] = std::move(*png);
  }

  run(kOpenGallery);
  run("frames 1");
  auto page = sv::capture_screen();
  ASSERT_TRUE(page) << page.error().message;
  // Kept beside the build for a person to look at.
  EXPECT_TRUE(sv::write_png(SV_BINARY_DIR "/gallery_page.png", *page));
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::string path = std::string(kGallery) + "/Content/Thumb" + std::to_string(i + 1);
    auto* thumb = component<sv::ui::Image>(path.c_str());
    ASSERT_NE(thumb, nullptr) << path;
    const sv::ui::Rect r = thumb->drawn_rect();
    EXPECT_GT(r.width, 400);
    // The caption strip covers the lowest 44 pixels: compare the part above it.
    const float caption = 44.0f / r.height;
    sv::ui::Rect above{r.x, r.y + 44, r.width, r.height - 44};
    expect_shows(*page, above, sources[i], 1 - caption, path);
  }

  // The viewer fills the screen with the picture; the hint and the close button sit on its
  // lower and upper edges, so the band between them is compared.
  run("tap Canvas/GalleryMenu/Content/Thumb1\nframes 1");
  auto viewer = sv::capture_screen();
  ASSERT_TRUE(viewer) << viewer.error().message;
  EXPECT_TRUE(sv::write_png(SV_BINARY_DIR "/gallery_viewer.png", *viewer));
  expect_shows(*viewer, sv::ui::Rect{0, 110, 1280, 500}, crop(sources[0], 0, 55, 640, 250), 1, "viewer");

  // Three times about the centre: the picture's middle third fills the screen, one picture
  // pixel to six screen pixels.
  run("pinch 640 360 100 300\nwait 1");
  auto zoomed = sv::capture_screen();
  ASSERT_TRUE(zoomed) << zoomed.error().message;
  EXPECT_TRUE(sv::write_png(SV_BINARY_DIR "/gallery_viewer_zoomed.png", *zoomed));
  expect_shows(*zoomed, sv::ui::Rect{4, 108, 1260, 504}, crop(sources[0], 214, 138, 210, 84), 1, "zoomed viewer");
}

}  // namespace

}  // namespace sv::app
