/*
 * Checks which graphic is found at a screen point and which component then receives a tap there.
 * Canvases are ordered by their sorting order, and within a canvas later siblings and children lie
 * above what comes before them. `hit_name` gives the topmost graphic at a point, `raycast_all` the
 * whole stack from front to back. A tap starts from that topmost graphic and goes to a receiver on
 * its node or on a node above it in the tree. Child boxes are placed relative to their parent, so
 * a nested box has to be added up to find its screen position.
 */
#include "tests/ui/ui_fixture.h"

namespace sv::ui::testing {
namespace {

TEST_F(UiTest, HigherSortOrderIsOnTopWhateverTheSceneOrder) {
  Node& top = make_canvas("Top", 5);  // created first
  Node& bottom = make_canvas("Bottom", 0);
  make_box(bottom, "Background", {0, 0, 800, 600});
  make_box(top, "Box", {100, 100, 200, 200});
  EXPECT_EQ(hit_name({150, 150}), "Box");
  EXPECT_EQ(hit_name({500, 500}), "Background");
  // The order is read afresh for each query: with -1 against 0 the same point now finds the other
  // canvas, with no rebuild in between.
  top.get_component<Canvas>()->sorting_order = -1;
  EXPECT_EQ(hit_name({150, 150}), "Background");
}

TEST_F(UiTest, LaterSiblingsAndChildrenAreOnTop) {
  Node& canvas = make_canvas("Canvas");
  Node& first = make_box(canvas, "First", {0, 0, 300, 300});
  make_box(first, "FirstChild", {0, 0, 150, 150});
  make_box(canvas, "Second", {100, 100, 300, 300});
  EXPECT_EQ(hit_name({50, 50}), "FirstChild");
  EXPECT_EQ(hit_name({120, 120}), "Second");  // above First's child too
  EXPECT_EQ(hit_name({50, 250}), "First");
  // The point lies in all three boxes, so the result shows the complete order: Second, then
  // First's child, then First.
  auto all = raycast_all(scene, {120, 120});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].node()->name(), "FirstChild");
  EXPECT_EQ(all[2].node()->name(), "First");
}

TEST_F(UiTest, PassThroughCases) {
  Node& canvas = make_canvas("Canvas");
  make_box(canvas, "Below", {0, 0, 800, 600});
  Node& over = make_canvas("Overlay", 1);
  Node& box = make_box(over, "Box", {0, 0, 200, 200});
  const Vec2 p{50, 50};
  // Without this starting point a case could pass simply because the box had not been hittable in
  // the first place.
  ASSERT_EQ(hit_name(p), "Box");

  struct Case {
    const char* what;
    // `undo` must restore exactly what `apply` changed, because all cases share one scene.
    std::function<void()> apply, undo;
  };
  auto* image = box.get_component<Image>();
  // Each entry takes the box out of the hit test by a different route. The group sits on the
  // canvas node above the box, so it shows that its setting reaches down to children. It is
  // removed with `destroy_immediate` because a hit query follows at once, with no frame in which a
  // deferred destroy could be carried out.
  std::vector<Case> cases = {
      {"inactive node", [&] { box.set_active(false); }, [&] { box.set_active(true); }},
      {"disabled graphic", [&] { image->set_enabled(false); }, [&] { image->set_enabled(true); }},
      {"not a raycast target", [&] { image->raycast_target = false; }, [&] { image->raycast_target = true; }},
      {"hidden canvas", [&] { over.get_component<Canvas>()->set_visible(false); },
       [&] { over.get_component<Canvas>()->set_visible(true); }},
      {"group not blocking", [&] { over.add_component<CanvasGroup>().blocks_raycasts = false; },
       [&] { scene.destroy_immediate(*over.get_component<CanvasGroup>()); }},
  };
  for (auto& c : cases) {
    c.apply();
    EXPECT_EQ(hit_name(p), "Below") << c.what;
    c.undo();
    EXPECT_EQ(hit_name(p), "Box") << c.what;
  }
  // Hiding a canvas leaves its node active.
  over.get_component<Canvas>()->hide();
  EXPECT_TRUE(over.active_in_hierarchy());
  // A hidden canvas can still be found by name, which is needed to show it again. It is only left
  // out of the draw order.
  EXPECT_EQ(find_canvas(scene, "Overlay"), over.get_component<Canvas>());
  EXPECT_EQ(canvases_in_draw_order(scene), std::vector<Canvas*>{canvas.get_component<Canvas>()});
}

TEST_F(UiTest, MaskClipsHitsToItsRectangle) {
  Node& canvas = make_canvas("Canvas");
  make_box(canvas, "Below", {0, 0, 800, 600});
  // The view has a rectangle but no graphic, so it clips its children without being hit itself.
  Node& view = make_box(canvas, "View", {100, 100, 100, 100}, false);
  view.add_component<RectMask2D>();
  make_box(view, "Item", {0, 0, 300, 50});  // sticks out to the right
  EXPECT_EQ(hit_name({150, 120}), "Item");
  // The item reaches from x = 100 to 400, so 250 lies inside it, but the mask ends at x = 200.
  // Outside the mask the hit goes to what lies beneath.
  EXPECT_EQ(hit_name({250, 120}), "Below");
}

TEST_F(UiTest, AlphaThresholdLetsTransparentPixelsThrough) {
  Node& canvas = make_canvas("Canvas");
  make_box(canvas, "Below", {0, 0, 800, 600});
  Node& shape = make_box(canvas, "Shape", {100, 100, 200, 100});
  // Left half transparent, right half opaque.
  auto tex = std::make_shared<Texture>();
  // `sv::Image` holds the pixels. The plain name means the UI component in this namespace.
  tex->image = std::make_shared<sv::Image>(2, 1);
  tex->image->at(0, 0)[3] = 0;
  tex->image->at(1, 0)[3] = 255;
  auto sprite = std::make_shared<Sprite>();
  sprite->texture = tex;
  auto* img = shape.get_component<Image>();
  img->sprite = sprite;

  EXPECT_EQ(hit_name({150, 150}), "Shape");  // no threshold: the rectangle counts
  img->alpha_hit_test_minimum_threshold = 0.1f;
  // The shape spans x = 100 to 300, so 150 is a quarter of the way across and falls on the left
  // texel with alpha 0, below the threshold. 250 is three quarters across and falls on the opaque
  // one.
  EXPECT_EQ(hit_name({150, 150}), "Below");
  EXPECT_EQ(hit_name({250, 150}), "Shape");
}

TEST_F(UiTest, EventsGoToTheTopmostReceiverOnly) {
  std::vector<std::string> log;
  Node& lower = make_canvas("Lower", 0);
  Node& upper = make_canvas("Upper", 1);
  Node& back = make_box(lower, "Back", {0, 0, 800, 600});
  back.add_component<Recorder>().log = &log;
  // A receiver without a graphic of its own gets what lands on its child graphics.
  Node& holder = make_box(upper, "Holder", {100, 100, 200, 200}, false);
  holder.add_component<Recorder>().log = &log;
  make_box(holder, "Icon", {50, 50, 50, 50});

  // The icon begins at 100 + 50 = 150 on screen, so the point is on it. It has no receiver, and
  // the events go up to the holder.
  tap({170, 170});
  EXPECT_EQ(log, (std::vector<std::string>{"Holder:down", "Holder:up", "Holder:click"}));
  log.clear();
  tap({120, 120});  // inside the holder's rectangle, but no graphic there
  EXPECT_EQ(log, (std::vector<std::string>{"Back:down", "Back:up", "Back:click"}));
  log.clear();
  upper.get_component<Canvas>()->set_visible(false);
  tap({170, 170});
  EXPECT_EQ(log, (std::vector<std::string>{"Back:down", "Back:up", "Back:click"}));
  log.clear();
  // A disabled receiver gets nothing, and the tap is not handed on to anyone else.
  back.get_component<Recorder>()->set_enabled(false);
  tap({170, 170});
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace sv::ui::testing
