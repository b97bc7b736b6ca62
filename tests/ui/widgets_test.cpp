/*
 * Drives sliders, toggles, buttons and a scroll view with injected touches and checks the values
 * they hold and the events they send. Listeners append to a list or raise a counter, so a test
 * sees the order and number of reports as well as the final state. Each press, move or release
 * runs one frame of the event system, so its effect can be checked on the next line. Boxes are
 * placed by their bottom-left corner, which makes the touch points plain screen pixels.
 */
#include "tests/ui/ui_fixture.h"

namespace sv::ui::testing {
namespace {

// Gives each test a horizontal slider covering x 100 to 300 and y 100 to 120, so 2 px are 1 % of
// its length. The base SetUp has to run first, since it registers the types and sets the screen
// size.
class SliderTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Node& canvas = make_canvas("Canvas");
    node = &make_box(canvas, "Slider", {100, 100, 200, 20});
    slider = &node->add_component<Slider>();
    // The listener is in place before a test changes anything, so values also collects reports
    // caused by setters.
    slider->on_value_changed.add_listener(this, [this](const Value& v) { values.push_back(value_as_float(v)); });
  }
  Node* node = nullptr;
  Slider* slider = nullptr;
  std::vector<float> values;
};

TEST_F(SliderTest, PointerSetsWholeNumbersWithinTheRangeAndReportsEachChangeOnce) {
  slider->set_min_value(10);
  slider->set_max_value(20);
  slider->set_whole_numbers(true);
  // Moving the range can re-clamp the value and report it; only the reports caused by the pointer
  // should count below.
  values.clear();

  press({188, 110});  // 44 % along: 14.4
  EXPECT_EQ(slider->value(), 14);
  move({190, 110});   // 14.5 rounds to 14 as well: no change, no report
  move({196, 110});   // 14.8
  move({400, 110});   // past the end
  release({400, 110});
  // The move to x 400 is 150 % along and is clamped to 20. The release at the same point changes
  // nothing, so it adds no report.
  EXPECT_EQ(values, (std::vector<float>{14, 15, 20}));
  EXPECT_EQ(slider->value(), 20);

  // Where the script runner slides to for a value.
  press(slider->screen_point_for_value(17));
  // The point is the inverse of the pointer mapping: 17 in 10..20 lies 70 % along, at x 240. One
  // step is 20 px wide, so rounding brings the press back to 17.
  release(slider->screen_point_for_value(17));
  EXPECT_EQ(slider->value(), 17);
}

TEST_F(SliderTest, CodeChangesAreClampedAndReportedUnlessSilent) {
  slider->set_value(5);  // range 0..1
  EXPECT_EQ(slider->value(), 1);
  slider->set_value_without_notify(0.25f);
  EXPECT_EQ(slider->value(), 0.25f);
  slider->set_value(0.25f);  // unchanged
  slider->set_max_value(0.2f);  // re-clamps and reports
  // The silent change to 0.25 and the repeated 0.25 leave no entry. Lowering the maximum to 0.2
  // pushes the value down to 0.2, which is then the full range, hence the normalized value of 1.
  EXPECT_EQ(values, (std::vector<float>{1, 0.2f}));
  EXPECT_FLOAT_EQ(slider->normalized_value(), 1);
}

TEST_F(SliderTest, NonInteractableSliderIgnoresPointers) {
  slider->set_value_without_notify(0.5f);
  slider->set_interactable(false);
  // On an active slider this drag would give 0.05 and then 0.95, both different from the 0.5 set
  // above.
  press({110, 110});
  move({290, 110});
  release({290, 110});
  EXPECT_EQ(slider->value(), 0.5f);
  EXPECT_TRUE(values.empty());
  // A CanvasGroup above can switch it off too.
  slider->set_interactable(true);
  // The group sits on the canvas, the slider's parent, while the slider's own flag is on again, so
  // only the group can block this press.
  node->parent()->add_component<CanvasGroup>().interactable = false;
  press({110, 110});
  release({110, 110});
  EXPECT_EQ(slider->value(), 0.5f);
}

TEST_F(SliderTest, DirectionDecidesWhichEndIsMinimum) {
  struct Case {
    SliderDirection direction;
    Rect rect;
    Vec2 press;
    float expected;
  };
  // The touch is 50 px from the left or bottom end of a 200 px track, which is 0.25, or 0.75 when
  // the minimum is at the other end. Neighbouring cases expect different values, so a press that
  // did nothing would fail.
  const Case cases[] = {
      {SliderDirection::left_to_right, {100, 100, 200, 20}, {150, 110}, 0.25f},
      {SliderDirection::right_to_left, {100, 100, 200, 20}, {150, 110}, 0.75f},
      {SliderDirection::bottom_to_top, {100, 100, 20, 200}, {110, 150}, 0.25f},
      {SliderDirection::top_to_bottom, {100, 100, 20, 200}, {110, 150}, 0.75f},
  };
  auto* rt = node->get_component<RectTransform>();
  for (const Case& c : cases) {
    slider->direction = c.direction;
    // Only the size changes: the box keeps its corner at (100, 100), so swapping width and height
    // gives the vertical track.
    rt->size_delta = c.rect.size();
    press(c.press);
    release(c.press);
    EXPECT_FLOAT_EQ(slider->value(), c.expected) << static_cast<int>(c.direction);
  }
}

TEST_F(SliderTest, FillAndHandleFollowTheValue) {
  Node& area = make_box(*node, "HandleArea", {10, 0, 180, 20}, false);
  Node& handle = make_box(area, "Handle", {0, 0, 10, 20});
  Node& fill = make_box(*node, "Fill", {0, 0, 0, 0});
  slider->handle_rect = handle.get_component<RectTransform>();
  slider->fill_rect = fill.get_component<RectTransform>();
  // The pointer is read along the handle's area, inset 10 px on each side.
  press({110 + 45, 110});
  release({110 + 45, 110});
  // The area spans x 110 to 290, so 45 / 180 is 0.25. Measured along the slider itself the same
  // touch would give 55 / 200, or 0.275.
  EXPECT_FLOAT_EQ(slider->value(), 0.25f);
  EXPECT_FLOAT_EQ(handle.get_component<RectTransform>()->anchor_min.x, 0.25f);
  EXPECT_FLOAT_EQ(fill.get_component<RectTransform>()->anchor_max.x, 0.25f);
}

TEST_F(UiTest, ToggleGroupKeepsExactlyOneOn) {
  Node& canvas = make_canvas("Canvas");
  Node& row = make_box(canvas, "Row", {0, 0, 300, 100}, false);
  auto& group = row.add_component<ToggleGroup>();
  std::vector<std::string> log;
  std::vector<Toggle*> toggles;
  for (int i = 0; i < 3; ++i) {
    const char* names[] = {"T0", "T1", "T2"};
    Node& n = make_box(row, names[i], {i * 100.0f, 0, 100, 100});
    auto& t = n.add_component<Toggle>();
    t.set_group(&group);
    // The listener outlives this pass of the loop, so it takes its own copy of the name, while log
    // is shared by reference.
    std::string name = n.name();
    t.on_value_changed.add_listener(&log, [&log, name](const Value& v) {
      log.push_back(name + (value_as_bool(v) ? ":on" : ":off"));
    });
    toggles.push_back(&t);
  }
  // The listeners are added before this call, so the log shows the one toggle that the group
  // switches on.
  scene.run_starts();  // the group switches its first toggle on
  EXPECT_EQ(log, std::vector<std::string>{"T0:on"});
  log.clear();

  tap(toggles[2]->node());
  // The old toggle reports off before the new one reports on.
  EXPECT_EQ(log, (std::vector<std::string>{"T0:off", "T2:on"}));
  EXPECT_EQ(group.active_toggles(), std::vector<Toggle*>{toggles[2]});
  log.clear();

  tap(toggles[2]->node());  // the only one on stays on
  EXPECT_TRUE(toggles[2]->is_on());
  EXPECT_TRUE(log.empty());

  toggles[1]->set_is_on(true);  // from code, the same rule
  EXPECT_EQ(log, (std::vector<std::string>{"T2:off", "T1:on"}));
  log.clear();

  group.allow_switch_off = true;
  tap(toggles[1]->node());
  EXPECT_EQ(log, std::vector<std::string>{"T1:off"});
  EXPECT_FALSE(group.any_toggles_on());
}

TEST_F(UiTest, ButtonClicksOnlyWhenPressedAndReleasedOnIt) {
  Node& canvas = make_canvas("Canvas");
  // Fills the screen below both buttons, so its recorder would log a touch that got past them.
  Node& behind = make_box(canvas, "Behind", {0, 0, 800, 600});
  std::vector<std::string> log;
  behind.add_component<Recorder>().log = &log;
  Node& a = make_box(canvas, "A", {100, 100, 100, 50});
  Node& b = make_box(canvas, "B", {300, 100, 100, 50});
  int clicks_a = 0, clicks_b = 0;
  auto& button_a = a.add_component<Button>();
  button_a.on_click.add_listener(this, [&](const Value&) { ++clicks_a; });
  b.add_component<Button>().on_click.add_listener(this, [&](const Value&) { ++clicks_b; });

  tap(a);
  EXPECT_EQ(clicks_a, 1);

  press({150, 125});
  EXPECT_TRUE(button_a.is_pressed());
  // Neither button counts a click: A was pressed but not released on, B was released on but never
  // pressed.
  release({350, 125});  // released over B
  EXPECT_FALSE(button_a.is_pressed());
  EXPECT_EQ(clicks_a, 1);
  EXPECT_EQ(clicks_b, 0);

  press({150, 125});
  move({350, 125});
  move({160, 125});  // wanders off and comes back: still a click
  release({160, 125});
  EXPECT_EQ(clicks_a, 2);

  button_a.set_interactable(false);
  tap(a);
  EXPECT_EQ(clicks_a, 2);
  EXPECT_TRUE(log.empty());  // a disabled button still covers what lies below
}

TEST_F(UiTest, DraggingAScrollViewCancelsTheButtonUnderTheFinger) {
  Node& canvas = make_canvas("Canvas");
  Node& view = make_box(canvas, "View", {100, 100, 400, 300});
  auto& scroll = view.add_component<ScrollRect>();
  scroll.movement_type = MovementType::unrestricted;
  Node& content = make_box(view, "Content", {0, 0, 400, 300}, false);
  scroll.content = content.get_component<RectTransform>();
  // This node has an Image and a Recorder but no Button component, so the log holds the plain
  // pointer events.
  Node& button = make_box(content, "Button", {50, 50, 100, 50});
  std::vector<std::string> log;
  button.add_component<Recorder>().log = &log;

  press({100 + 60, 100 + 60});
  move({100 + 60, 100 + 65});  // under the drag threshold
  move({100 + 60, 100 + 90});  // the scroll view takes the pointer here
  // When the drag starts, the pressed node gets its up at once, so it does not stay pressed while
  // the finger scrolls.
  EXPECT_EQ(log, (std::vector<std::string>{"Button:down", "Button:up"}));
  move({100 + 60, 100 + 120});
  release({100 + 60, 100 + 120});
  EXPECT_EQ(log.size(), 2u);  // no click, no second up
  // The content moves only from the point where the scroll view took over: 120 - 90 is 30, not the
  // 60 px since the press.
  EXPECT_EQ(content.get_component<RectTransform>()->anchored_position, Vec2(0, 30));
}

}  // namespace
}  // namespace sv::ui::testing
