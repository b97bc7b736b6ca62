#include "tests/ui/ui_fixture.h"

namespace sv::ui::testing {
namespace {

struct RectCase {
  const char* name;
  float canvas_scale;  // the root canvas's scale factor
  float panel_scale;   // the panel node's local scale
  Rect panel;
  Rect child;
};

class RectLayout : public UiTest, public ::testing::WithParamInterface<RectCase> {};

// Screen 800 x 600. The panel stretches over the upper middle of the canvas, inset by its
// size delta and shifted; the child hangs from its top-left corner by its pivot (0, 1).
TEST_P(RectLayout, FollowsAnchorsPivotAndScaleOfItsParents) {
  const RectCase& c = GetParam();
  Node& canvas = make_canvas("Canvas");
  canvas.get_component<Canvas>()->scale_factor = c.canvas_scale;
  Node& panel = scene.create_node("Panel", &canvas);
  auto& p = add_rect(panel);
  p.anchor_min = {0.25f, 0.5f};
  p.anchor_max = {0.75f, 1.0f};
  p.size_delta = {-20, -10};
  p.anchored_position = {5, -5};
  panel.transform().set_local_scale(Vec3(c.panel_scale, c.panel_scale, 1));
  Node& child = scene.create_node("Child", &panel);
  auto& ch = add_rect(child);
  ch.anchor_min = ch.anchor_max = {0, 0};
  ch.pivot = {0, 1};
  ch.size_delta = {50, 40};
  ch.anchored_position = {10, 60};

  EXPECT_EQ(canvas.get_component<RectTransform>()->screen_rect(), (Rect{0, 0, 800, 600}));
  EXPECT_EQ(p.screen_rect(), c.panel);
  EXPECT_EQ(ch.screen_rect(), c.child);
  EXPECT_EQ(ch.screen_position(), Vec2(c.child.x, c.child.y + c.child.height));  // pivot (0, 1)
  // Screen and local points map back and forth.
  Vec2 local = ch.screen_to_local({260, 345});
  EXPECT_EQ(ch.local_to_screen(local), Vec2(260, 345));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RectLayout,
    ::testing::Values(RectCase{"plain", 1, 1, {215, 300, 380, 290}, {225, 320, 50, 40}},
                      RectCase{"scaled_panel", 1, 2, {25, 155, 760, 580}, {45, 195, 100, 80}},
                      RectCase{"canvas_scale_factor", 2, 1, {230, 300, 360, 280}, {250, 340, 100, 80}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiTest, OffsetsMoveOneEdgeAndPositionsMoveThePivot) {
  Node& canvas = make_canvas("Canvas");
  Node& n = scene.create_node("Fill", &canvas);
  auto& r = add_rect(n);
  r.anchor_min = {0, 0};
  r.anchor_max = {1, 1};
  r.size_delta = {0, 0};
  EXPECT_EQ(r.screen_rect(), (Rect{0, 0, 800, 600}));
  r.set_offset_max({-10, -20});
  EXPECT_EQ(r.screen_rect(), (Rect{0, 0, 790, 580}));
  r.set_offset_min({30, 0});
  EXPECT_EQ(r.screen_rect(), (Rect{30, 0, 760, 580}));
  EXPECT_EQ(r.offset_min(), Vec2(30, 0));
  EXPECT_EQ(r.offset_max(), Vec2(-10, -20));

  Vec2 before = r.local_position();
  r.set_local_position(before + Vec2(7, 3));
  EXPECT_EQ(r.screen_rect(), (Rect{37, 3, 760, 580}));

  // Without a RectTransform above, a rectangle is placed in the screen.
  Node& loose = scene.create_node("Loose");
  auto& l = add_rect(loose);
  l.anchor_min = l.anchor_max = {1, 1};
  l.pivot = {1, 1};
  l.size_delta = {100, 50};
  EXPECT_EQ(l.screen_rect(), (Rect{700, 550, 100, 50}));
  EXPECT_EQ(screen_center(loose), Vec2(750, 575));
}

}  // namespace
}  // namespace sv::ui::testing
