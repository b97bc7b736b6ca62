/*
 * Checks where layout groups put their children and how scroll views move their content. The grid
 * and row tests set up a group, run the layout, either directly or as the frame loop's phase
 * before drawing, and compare screen rectangles with positions worked out by hand. Screen y grows
 * upwards, while a grid fills from the top down. The paged tests run whole frames in which a
 * poller feeds injected touches to the event system, so drags and glides advance with the loop.
 * The last test sends drags through a method that a subclass overrides to hold the content still.
 */
#include "engine/time/frame_loop.h"
#include "tests/ui/ui_fixture.h"

namespace sv::ui::testing {
namespace {

class GridTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Node& canvas = make_canvas("Canvas");
    // A container hanging from the canvas's top-left corner.
    container = &scene.create_node("Grid", &canvas);
    auto& r = add_rect(*container);
    // Anchors and pivot all on the parent's top-left corner, so the position is an offset from
    // there and `size_delta` is the size itself.
    r.anchor_min = r.anchor_max = r.pivot = {0, 1};
    r.anchored_position = {20, -30};  // top-left at (20, 570)
    r.size_delta = {330, 400};
    grid = &container->add_component<GridLayoutGroup>();
    grid->cell_size = {100, 50};
    grid->spacing = {10, 5};
    grid->padding.left = 5;
    grid->padding.top = 7;
    // The boxes are made far smaller than a cell, so a correct rectangle can only come from the
    // layout.
    for (int i = 0; i < 5; ++i) make_box(*container, "Cell" + std::to_string(i), {0, 0, 10, 10});
  }
  Rect cell(int i) { return container->child(static_cast<std::size_t>(i))->get_component<RectTransform>()->screen_rect(); }
  // Where cell (col, row) must be: from the top-left, right and down.
  static Rect at(int col, int row) {
    // A column step is 100 + 10 and a row step 50 + 5, after padding of 5 on the left and 7 at the
    // top. Cell (2, 1) therefore starts at x = 245 with its top at 508. A `Rect` starts at its
    // bottom edge, hence `top - 50` below.
    float x = 20 + 5 + col * 110.0f, top = 570 - 7 - row * 55.0f;
    return {x, top - 50, 100, 50};
  }
  Node* container = nullptr;
  GridLayoutGroup* grid = nullptr;
};

TEST_F(GridTest, PlacesCellsRowByRowFromTheTopLeft) {
  grid->constraint = GridConstraint::fixed_column_count;
  grid->constraint_count = 3;
  update_layout(scene);
  // With three columns the index splits into column `i % 3` and row `i / 3`: cell 4 is the second
  // in the second row.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cell(i), at(i % 3, i / 3)) << i;
}

// The layout is a phase of the frame, before drawing: what the drawer sees is laid out,
// including a child added during the frame's update; a mark is cleared by the phase.
TEST_F(GridTest, TheFramesUiPhaseLaysOutBeforeDrawing) {
  grid->constraint = GridConstraint::fixed_column_count;
  grid->constraint_count = 3;
  FrameLoop loop(scene);
  attach_layout_phase(loop);
  std::vector<Rect> drawn;
  // Reads the rectangles at the moment of drawing. If the layout came after the draw, the first
  // frame would record the boxes at their original 10 by 10.
  loop.set_drawer([&] {
    drawn.clear();
    for (int i = 0; i < static_cast<int>(container->child_count()); ++i) drawn.push_back(cell(i));
  });
  loop.frame(0.02f);
  // Has to stop the test on failure, since the loop below indexes the vector.
  ASSERT_EQ(drawn.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(drawn[i], at(i % 3, i / 3)) << i;

  make_box(*container, "Cell5", {0, 0, 10, 10});
  // Only marks the layout as out of date. The cells move when the next frame's layout phase runs,
  // which also clears the mark.
  mark_layout_dirty(*container);
  EXPECT_TRUE(layout_dirty(scene));
  loop.frame(0.02f);
  EXPECT_FALSE(layout_dirty(scene));
  ASSERT_EQ(drawn.size(), 6u);
  EXPECT_EQ(drawn[5], at(2, 1));
}

TEST_F(GridTest, FlexibleColumnsFollowTheWidthAndInactiveChildrenAreSkipped) {
  // 250 less the padding of 5 leaves 245. Two columns take 100 + 10 + 100 = 210, and three would
  // take 320.
  container->get_component<RectTransform>()->size_delta.x = 250;  // room for two columns
  container->child(1)->set_active(false);
  update_layout(scene);
  EXPECT_EQ(cell(0), at(0, 0));
  // Cell 1 is inactive and takes no slot, so cell 2 moves up into the second place and the rest
  // follow.
  EXPECT_EQ(cell(2), at(1, 0));
  EXPECT_EQ(cell(3), at(0, 1));
  EXPECT_EQ(cell(4), at(1, 1));
}

TEST_F(GridTest, FitterSizesTheContainerToItsRows) {
  grid->constraint = GridConstraint::fixed_column_count;
  grid->constraint_count = 3;
  auto& fit = container->add_component<ContentSizeFitter>();
  fit.vertical_fit = FitMode::preferred_size;
  update_layout(scene);
  // Five cells in three columns make two rows: top padding 7, two rows of 55, less the spacing
  // that the last row does not need, gives 112. This replaces the 400 set in the fixture.
  EXPECT_FLOAT_EQ(container->get_component<RectTransform>()->size().y, 7 + 2 * 55 - 5);
  EXPECT_EQ(cell(4), at(1, 1));
}

TEST_F(UiTest, RowLayoutSpreadsOrStretchesChildren) {
  Node& canvas = make_canvas("Canvas");
  Node& row = make_box(canvas, "Row", {0, 0, 400, 100}, false);
  auto& h = row.add_component<HorizontalLayoutGroup>();
  h.spacing = 10;
  h.padding.left = 20;
  // With control and expansion both off, children keep their own 50 by 40 and are only placed in a
  // row.
  h.child_force_expand_width = false;
  h.child_force_expand_height = false;
  h.child_alignment = TextAnchor::middle_left;
  for (const char* name : {"C0", "C1", "C2"}) make_box(row, name, {0, 0, 50, 40});
  auto rect = [&](int i) { return row.child(static_cast<std::size_t>(i))->get_component<RectTransform>()->screen_rect(); };
  update_layout(scene);
  // Starts after the padding of 20 and is centred in the height: (100 - 40) / 2 = 30. Each child
  // takes 50 + 10, so the third is at 20 + 2 * 60 = 140.
  EXPECT_EQ(rect(0), (Rect{20, 30, 50, 40}));
  EXPECT_EQ(rect(2), (Rect{140, 30, 50, 40}));

  h.child_control_width = h.child_control_height = true;
  h.child_force_expand_width = h.child_force_expand_height = true;
  update_layout(scene);  // 380 px shared by three: 360 / 3 + 50 ... each slot 120
  // 400 less the padding of 20 and two gaps of 10 leaves 360, or 120 each. The third starts at 20
  // + 2 * 130 = 280, and every child now fills the full height.
  EXPECT_EQ(rect(0), (Rect{20, 0, 120, 100}));
  EXPECT_EQ(rect(2), (Rect{280, 0, 120, 100}));
}

// A viewport in the middle of the screen, three viewport-wide pages side by side.
class PagedTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Node& canvas = make_canvas("Canvas");
    Node& view = make_box(canvas, "View", {200, 150, 400, 300});
    paged = &view.add_component<PagedScrollView>();
    paged->vertical = false;
    content = &scene.create_node("Content", &view);
    auto& c = add_rect(*content);
    // Pinned to the left edge and stretched to the view's height. With the pivot on the left, x =
    // 0 shows page 0 and page n stands at -400 * n.
    c.anchor_min = {0, 0};
    c.anchor_max = {0, 1};
    c.pivot = {0, 0.5f};
    c.size_delta = {1200, 0};
    auto& row = content->add_component<HorizontalLayoutGroup>();
    row.child_force_expand_width = row.child_force_expand_height = false;
    for (int i = 0; i < 3; ++i) make_box(*content, "Page" + std::to_string(i), {0, 0, 400, 300});
    paged->content = content->get_component<RectTransform>();
    paged->on_page_changed.add_listener(this, [this](const Value& v) { pages.push_back(value_as_int(v)); });
    // Input is handled in the poll phase, at the start of a frame. A touch injected before
    // `loop.frame` therefore takes effect in that same frame.
    loop.add_poller([this] {
      in.latch();
      events.process(scene, in);
    });
    loop.frame(dt);
  }
  float x() const { return content->get_component<RectTransform>()->anchored_position.x; }
  // Runs frames until the glide is over, with a limit of 5 s so that a glide that does not finish
  // cannot hang the test.
  void settle() { loop.run_until([this] { return !paged->snapping(); }, 5, dt); }
  // Each touch phase gets a frame of its own. The 12 px used up in starting the drag do not move
  // the content, so it follows by `dx` less 12 px.
  void drag_by(float dx) {
    const Vec2 start{400, 300};
    in.inject_touch(0, start, TouchPhase::began);
    loop.frame(dt);
    // The drag starts at the first move past the threshold; the content follows from there.
    const float first = dx < 0 ? -12.0f : 12.0f;
    for (float m : {first, dx / 3, dx * 2 / 3, dx}) {
      in.inject_touch(0, start + Vec2(m, 0), TouchPhase::moved);
      loop.frame(dt);
    }
    in.inject_touch(0, start + Vec2(dx, 0), TouchPhase::ended);
    loop.frame(dt);
  }

  static constexpr float dt = 1.0f / 60;
  FrameLoop loop{scene};
  PagedScrollView* paged = nullptr;
  Node* content = nullptr;
  std::vector<int> pages;
};

TEST_F(PagedTest, ReleaseSnapsToTheNearestPage) {
  EXPECT_EQ(paged->page_count(), 3);
  EXPECT_EQ(paged->current_page(), 0);
  EXPECT_EQ(x(), 0);

  drag_by(-260);  // the content moves 248: past half a page
  settle();
  EXPECT_EQ(paged->current_page(), 1);
  EXPECT_NEAR(x(), -400, 1e-3);
  // The change is reported once for the whole drag and glide, not for each frame.
  EXPECT_EQ(pages, std::vector<int>{1});

  drag_by(120);  // 108 back, less than half a page: returns to page 1
  settle();
  EXPECT_EQ(paged->current_page(), 1);
  EXPECT_NEAR(x(), -400, 1e-3);
  // Page 1 was already the current page, so gliding back to it adds no report.
  EXPECT_EQ(pages, std::vector<int>{1});
}

TEST_F(PagedTest, GoToPageGlidesThereAndClampsTheIndex) {
  paged->go_to_page(2);
  EXPECT_EQ(paged->current_page(), 2);  // reported at once
  EXPECT_TRUE(paged->snapping());
  loop.frame(dt);
  // After one frame the content lies strictly between the two pages, so it glides and does not
  // jump.
  EXPECT_LT(x(), 0);
  EXPECT_GT(x(), -800);
  settle();
  EXPECT_NEAR(x(), -800, 1e-3);
  // 7 is clamped to the last page, 2. That is already the current one, so nothing is reported, as
  // the list at the end shows.
  paged->go_to_page(7);
  settle();
  EXPECT_EQ(paged->current_page(), 2);
  // Takes effect inside the call: the position is checked with no frame run in between.
  paged->jump_to_page(0);
  EXPECT_EQ(x(), 0);
  EXPECT_EQ(pages, (std::vector<int>{2, 0}));
}

// A scroll view whose content moves can be vetoed, as a pinch-zoom viewer does.
struct LockableScroll : ScrollRect {
  bool locked = false;
  // Dragging moves the content through this virtual method, so leaving out the call to the base is
  // enough to hold it still.
  void set_content_anchored_position(Vec2 p) override {
    if (!locked) ScrollRect::set_content_anchored_position(p);
  }
};

TEST_F(UiTest, ScrollRectMovesContentThroughItsOverridableMove) {
  Node& canvas = make_canvas("Canvas");
  Node& view = make_box(canvas, "View", {100, 100, 200, 200});
  auto& scroll = view.add_component<LockableScroll>();
  scroll.vertical = false;
  scroll.movement_type = MovementType::clamped;
  // Without inertia the content stays where the release leaves it, so the expected positions
  // follow from the pointer alone.
  scroll.inertia = false;
  // 600 wide in a view of 200, so x can range from 0 down to -400.
  Node& content = make_box(view, "Content", {0, 0, 600, 200});
  scroll.content = content.get_component<RectTransform>();
  auto pos = [&] { return content.get_component<RectTransform>()->anchored_position; };

  scroll.locked = true;
  press({200, 200});
  move({150, 230});
  move({100, 230});
  release({100, 230});
  EXPECT_EQ(pos(), Vec2(0, 0));

  scroll.locked = false;
  press({200, 200});
  move({180, 230});  // the drag starts here
  move({100, 260});
  release({100, 260});
  // The drag counts from 180, where it began, and not from the press at 200: 100 - 180 = -80. The
  // 30 px upwards are ignored because vertical scrolling is off.
  EXPECT_EQ(pos(), Vec2(-80, 0));  // horizontal only

  press({280, 200});
  move({270, 200});
  move({-500, 200});  // far past the end: clamped to the content's right edge
  release({-500, 200});
  // The drag from 270 to -500 asks for another -770 on top of the -80 already there, and is held
  // at -400.
  EXPECT_EQ(pos(), Vec2(-400, 0));
}

}  // namespace
}  // namespace sv::ui::testing
