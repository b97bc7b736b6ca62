// The gallery viewer: opening and closing a picture, pinch and wheel zoom about the point
// between the fingers (or under the mouse), and panning blocked through a pinch.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/capture/GalleryController.h"
#include "app/capture/PinchableScrollRect.h"
#include "app/capture/register.h"
#include "engine/core/log.h"
#include "engine/core/node_file.h"
#include "engine/core/scene.h"
#include "engine/platform/input.h"
#include "engine/platform/screen.h"
#include "engine/time/frame_loop.h"
#include "engine/ui/ui.h"

namespace sv::app {

namespace {

constexpr float kDt = 1.0f / 60;

void expect_near(sv::Vec2 a, sv::Vec2 b, float tol, const char* what) {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
}

// An 800 x 600 screen; the viewer's scroll view fills it, its content (a picture) too.
struct Viewer : ::testing::Test {
  sv::Scene scene;
  sv::FrameLoop loop{scene};
  sv::ui::EventSystem events;
  PinchableScrollRect* view = nullptr;
  sv::ui::RectTransform* content = nullptr;

  Viewer() {
    sv::set_screen_size(800, 600);
    sv::input().reset();
    sv::input().set_multi_touch_enabled(false);  // the viewer must switch it on
    sv::ui::attach_event_system(loop, events);
    sv::Node& canvas = scene.create_node("Canvas");
    sv::ui::add_rect(canvas);
    canvas.add_component<sv::ui::Canvas>();
    sv::Node& v = scene.create_node("Viewer", &canvas);
    auto& vr = sv::ui::add_rect(v);
    vr.anchor_min = {0, 0};
    vr.anchor_max = {1, 1};
    vr.size_delta = {0, 0};
    sv::Node& c = scene.create_node("Content", &v);
    content = &sv::ui::add_rect(c);
    content->size_delta = {800, 600};
    c.add_component<sv::ui::Image>();
    view = &v.add_component<PinchableScrollRect>();
    view->content = content;
  }
  ~Viewer() override { sv::input().reset(); }

  float scale() const { return content->transform().local_scale().x; }
  // A point of the picture as a fraction of its rectangle (whatever the pivot), and back.
  sv::Vec2 picture_point(sv::Vec2 screen) const {
    sv::ui::Rect r = content->screen_rect();
    return (screen - r.min()) / r.size();
  }
  sv::Vec2 on_screen(sv::Vec2 point) const {
    sv::ui::Rect r = content->screen_rect();
    return r.min() + point * r.size();
  }
  void fingers(sv::Vec2 a, sv::Vec2 b, sv::TouchPhase phase) {
    sv::input().inject_touch(0, a, phase);
    sv::input().inject_touch(1, b, phase);
    loop.frame(kDt);
  }
  // Two fingers down at a0, b0, then moved to a1, b1, held while the picture settles.
  void pinch(sv::Vec2 a0, sv::Vec2 b0, sv::Vec2 a1, sv::Vec2 b1) {
    fingers(a0, b0, sv::TouchPhase::began);
    fingers(a1, b1, sv::TouchPhase::moved);
    loop.run_frames(240, kDt);
  }
};

TEST_F(Viewer, PinchingToThreeTimesTheDistanceZoomsToThreeAboutTheFingersMidpoint) {
  EXPECT_TRUE(sv::input().multi_touch_enabled());
  const sv::Vec2 under_fingers = picture_point({600, 400});
  pinch({550, 400}, {650, 400}, {450, 400}, {750, 400});
  EXPECT_TRUE(view->_isPinching);
  EXPECT_NEAR(view->_currentZoom, 3, 1e-4);
  EXPECT_NEAR(scale(), 3, 1e-3);
  expect_near(content->pivot, {0.75f, 2.0f / 3}, 1e-5f, "pivot at the zoom centre");
  // The picture point that was under the fingers is still there.
  expect_near(on_screen(under_fingers), {600, 400}, 0.5f, "zoom centre on screen");
}

TEST_F(Viewer, PinchingBeyondTenTimesStopsAtTen) {
  pinch({575, 400}, {625, 400}, {300, 400}, {900, 400});  // 12 times
  EXPECT_FLOAT_EQ(view->_currentZoom, 10);
  EXPECT_NEAR(scale(), 10, 1e-3);
}

TEST_F(Viewer, PinchingBackToOneOrBelowRecentresTheContent) {
  pinch({550, 400}, {650, 400}, {450, 400}, {750, 400});
  ASSERT_NEAR(scale(), 3, 1e-3);
  fingers({580, 400}, {620, 400}, sv::TouchPhase::moved);  // 0.4 of the start distance
  EXPECT_EQ(content->pivot, sv::Vec2(0.5f, 0.5f));
  EXPECT_EQ(scale(), 1);
  EXPECT_EQ(view->_currentZoom, 1) << "clamped to the smallest zoom";
  loop.run_frames(10, kDt);
  EXPECT_EQ(scale(), 1);
}

TEST_F(Viewer, LiftingOneFingerDoesNotStartADragUntilAllAreLifted) {
  // Finger 0 stays put (no drag yet), finger 1 spreads the pinch and is lifted.
  fingers({450, 400}, {550, 400}, sv::TouchPhase::began);
  sv::input().inject_touch(1, {750, 400}, sv::TouchPhase::moved);
  loop.run_frames(240, kDt);
  ASSERT_NEAR(scale(), 3, 1e-3);
  const sv::Vec2 zoomed_at = content->anchored_position;
  sv::input().inject_touch(1, {750, 400}, sv::TouchPhase::ended);
  loop.run_frames(2, kDt);  // a finger still counts in the frame it is lifted
  EXPECT_FALSE(view->_isPinching);
  EXPECT_TRUE(view->blockPan);
  for (float x = 470; x <= 710; x += 40) {  // well past the drag threshold
    sv::input().inject_touch(0, {x, 380}, sv::TouchPhase::moved);
    loop.frame(kDt);
  }
  ASSERT_NE(events.drag_receiver(0), nullptr) << "the remaining finger drags the view";
  EXPECT_EQ(content->anchored_position, zoomed_at) << "but must not pan it";

  sv::input().inject_touch(0, {710, 380}, sv::TouchPhase::ended);
  loop.run_frames(2, kDt);
  EXPECT_FALSE(view->blockPan);
  sv::input().inject_touch(0, {300, 300}, sv::TouchPhase::began);
  loop.frame(kDt);
  for (float x = 320; x <= 420; x += 20) {
    sv::input().inject_touch(0, {x, 300}, sv::TouchPhase::moved);
    loop.frame(kDt);
  }
  EXPECT_GT(content->anchored_position.x - zoomed_at.x, 50) << "a fresh one-finger drag pans";
}

TEST_F(Viewer, TheWheelZoomsAboutTheMouseAndRecentresBackAtOne) {
  view->scroll_sensitivity = 0;  // the zoom alone; the wheel's scroll has its own test
  const sv::Vec2 under_mouse = picture_point({600, 400});
  sv::input().inject_mouse({600, 400});
  sv::input().inject_wheel(10);  // ten notches: 1 x (1 + 10 x 0.1)
  sv::LogCapture log;
  loop.frame(kDt);
  EXPECT_TRUE(log.contains("2 1 10")) << log.text();
  EXPECT_EQ(view->_currentZoom, 2);
  expect_near(content->pivot, {0.75f, 2.0f / 3}, 1e-5f, "pivot under the mouse");
  loop.run_frames(240, kDt);
  EXPECT_NEAR(scale(), 2, 1e-3);
  expect_near(on_screen(under_mouse), {600, 400}, 0.5f, "point under the mouse");

  sv::input().inject_wheel(-5);  // 2 x 0.5: exactly 1
  loop.frame(kDt);
  EXPECT_EQ(view->_currentZoom, 1);
  EXPECT_EQ(content->pivot, sv::Vec2(0.5f, 0.5f));
  EXPECT_EQ(scale(), 1);

  sv::input().inject_wheel(500);
  sv::input().inject_wheel(0);
  loop.frame(kDt);
  EXPECT_EQ(view->_currentZoom, 10);
  sv::input().inject_wheel(-20);  // 10 x (1 - 2) would be negative
  loop.frame(kDt);
  EXPECT_EQ(view->_currentZoom, 1);
}

// One notch is a small step: three in zoom by a tenth each time, one back takes a tenth off.
TEST_F(Viewer, EachWheelNotchZoomsByATenth) {
  sv::input().inject_mouse({400, 300});
  const struct {
    float notches;
    float zoom;
  } steps[] = {{1, 1.1f}, {1, 1.21f}, {1, 1.331f}, {-1, 1.1979f}, {-3, 1.0f}};
  for (const auto& step : steps) {
    sv::input().inject_wheel(step.notches);
    loop.frame(kDt);
    EXPECT_NEAR(view->_currentZoom, step.zoom, 1e-4f) << "after " << step.notches;
  }
}

// The wheel scrolls the picture as the base scroll view would, and like a drag it does not
// while a pinch holds the content.
TEST_F(Viewer, TheWheelScrollsAsTheBaseScrollViewDoes) {
  view->horizontal = false;
  view->scroll_sensitivity = 20;
  content->size_delta = {800, 2000};  // taller than the viewer: there is somewhere to scroll
  sv::ui::PointerEvent e;
  e.scroll_delta = 2;
  const sv::Vec2 before = content->anchored_position;
  view->on_scroll(e);
  expect_near(content->anchored_position, before + sv::Vec2(0, -40), 1e-4f, "scrolled by 2 x 20 px");

  view->blockPan = true;  // a pinch holds the content
  const sv::Vec2 held = content->anchored_position;
  view->on_scroll(e);
  EXPECT_EQ(content->anchored_position, held);
}

TEST_F(Viewer, AShownScaleWithinATenthOfAPercentOfTheZoomIsLeftAlone) {
  view->_currentZoom = 2;
  content->transform().set_local_scale(sv::Vec3(2.0009f));
  loop.frame(kDt);
  EXPECT_EQ(scale(), 2.0009f);
  content->transform().set_local_scale(sv::Vec3(2.0011f));
  loop.frame(kDt);
  EXPECT_LT(scale(), 2.0011f);
}

TEST_F(Viewer, FingersThatComeDownOnOnePointStillZoomOnceTheyPart) {
  fingers({600, 400}, {600, 400}, sv::TouchPhase::began);
  fingers({550, 400}, {650, 400}, sv::TouchPhase::moved);  // measured from here
  fingers({500, 400}, {700, 400}, sv::TouchPhase::moved);
  EXPECT_NEAR(view->_currentZoom, 2, 1e-4);
  EXPECT_TRUE(std::isfinite(scale()));
}

struct PivotCase {
  const char* what;
  sv::Vec2 anchor_min, anchor_max, size_delta, anchored;
  float scale;
  sv::Vec2 pivot;
};

TEST(SetPivot, ChangesThePivotWithoutMovingTheRectangleOnScreen) {
  sv::set_screen_size(800, 600);
  const PivotCase cases[] = {
      {"fixed anchors", {0.5f, 0.5f}, {0.5f, 0.5f}, {200, 100}, {30, -20}, 2, {0, 1}},
      {"fixed anchors, unscaled", {0.2f, 0.3f}, {0.2f, 0.3f}, {80, 60}, {5, 5}, 1, {0.9f, 0.1f}},
      {"stretched anchors", {0, 0}, {1, 1}, {-40, -20}, {10, 0}, 1.5f, {0.2f, 0.9f}},
  };
  for (const PivotCase& pc : cases) {
    SCOPED_TRACE(pc.what);
    sv::Scene scene;
    sv::Node& canvas = scene.create_node("Canvas");
    sv::ui::add_rect(canvas);
    canvas.add_component<sv::ui::Canvas>();
    sv::Node& n = scene.create_node("R", &canvas);
    auto& r = sv::ui::add_rect(n);
    r.anchor_min = pc.anchor_min;
    r.anchor_max = pc.anchor_max;
    r.size_delta = pc.size_delta;
    r.anchored_position = pc.anchored;
    n.transform().set_local_scale(sv::Vec3(pc.scale));
    const sv::ui::Rect before = r.screen_rect();
    PinchableScrollRect::SetPivot(&r, pc.pivot);
    EXPECT_EQ(r.pivot, pc.pivot);
    const sv::ui::Rect after = r.screen_rect();
    expect_near(after.min(), before.min(), 1e-3f, "lower-left");
    expect_near(after.max(), before.max(), 1e-3f, "upper-right");
  }
  PinchableScrollRect::SetPivot(nullptr, {0, 0});  // nothing happens
}

// ---- GalleryController --------------------------------------------------------------

TEST(Gallery, AThumbnailOpensItsPictureAndCloseClearsAndHides) {
  register_capture_types();
  sv::set_screen_size(800, 600);
  sv::Scene scene;
  sv::FrameLoop loop(scene);
  // As authored: each thumbnail's button passes its own image to ShowImage.
  auto nodes = sv::load_nodes(scene, R"({"name": "Canvas", "components": [{"type": "RectTransform"}, {"type": "Canvas"}],
    "children": [
      {"name": "Gallery", "components": [{"type": "RectTransform"},
        {"type": "GalleryController", "fields": {"imgViewer": "Viewer", "img": "Viewer/Content"}}]},
      {"name": "Thumb", "components": [{"type": "RectTransform"}, {"type": "Image"},
        {"type": "Button", "fields": {"onClick": [{"target": {"node": "Gallery", "component": "GalleryController"},
           "handler": "ShowImage", "argument": {"node": "Thumb", "component": "Image"}}]}}]},
      {"name": "Viewer", "active": false, "components": [{"type": "RectTransform"},
        {"type": "PinchableScrollRect", "fields": {"content": "Viewer/Content", "_maxZoom": 4, "vertical": false}},
        {"type": "Button", "fields": {"onClick": [{"target": {"node": "Gallery", "component": "GalleryController"},
           "handler": "CloseImage"}]}}],
       "children": [{"name": "Content", "components": [{"type": "RectTransform"}, {"type": "Image"}]}]}]})");
  ASSERT_TRUE(nodes) << nodes.error().message;
  sv::Node* root = (*nodes)[0];
  sv::Node* viewer = root->find("Viewer");
  auto* picture = root->find("Viewer/Content")->get_component<sv::ui::Image>();
  auto* zoom = viewer->get_component<PinchableScrollRect>();
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(zoom->_maxZoom, 4);
  EXPECT_FALSE(zoom->vertical) << "the scroll view's own fields are authored too";
  EXPECT_EQ(zoom->content.get(), picture->rect_transform());

  auto sprite = std::make_shared<sv::Sprite>();
  root->find("Thumb")->get_component<sv::ui::Image>()->sprite = sprite;
  root->find("Thumb")->get_component<sv::ui::Button>()->press();
  EXPECT_TRUE(viewer->active_self());
  EXPECT_EQ(picture->sprite, sprite);

  picture->transform().set_local_scale(sv::Vec3(2));  // zoomed in
  viewer->get_component<sv::ui::Button>()->press();
  EXPECT_FALSE(viewer->active_self());
  EXPECT_EQ(picture->sprite, nullptr);
  EXPECT_EQ(picture->transform().local_scale().x, 2) << "closing keeps the zoom";

  auto* gallery = root->find("Gallery")->get_component<GalleryController>();
  gallery->ShowImage(nullptr);  // a thumbnail without an image
  EXPECT_FALSE(viewer->active_self());
}

}  // namespace

}  // namespace sv::app
