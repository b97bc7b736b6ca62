/*
 * Feeds made-up touch, mouse and wheel events to an Input and checks what it reports frame by
 * frame. Injected events wait until latch() turns them into the state of one frame, so the tests
 * inject, latch, then read. A press and release injected together are expected in two successive
 * frames. The fixture is built anew for each test, so no finger or button carries over.
 */
#include <gtest/gtest.h>

#include "engine/platform/input.h"

namespace sv {
namespace {

class InputTest : public ::testing::Test {
 protected:
  Input in;
};

TEST_F(InputTest, TouchGoesThroughItsPhasesOneLatchAtATime) {
  in.inject_touch(3, {10, 20}, TouchPhase::began);
  in.latch();
  // ASSERT stops the test here, since touch(0) below needs a touch to read.
  ASSERT_EQ(in.touch_count(), 1);
  EXPECT_EQ(in.touch(0).id, 3);
  EXPECT_EQ(in.touch(0).phase, TouchPhase::began);
  EXPECT_EQ(in.touch(0).position, Vec2(10, 20));

  in.latch();  // nothing new: the finger rests
  EXPECT_EQ(in.touch(0).phase, TouchPhase::stationary);
  EXPECT_EQ(in.touch(0).delta, Vec2(0));

  in.inject_touch(3, {15, 20}, TouchPhase::moved);
  in.inject_touch(3, {18, 26}, TouchPhase::moved);  // two moves in one frame merge
  in.latch();
  EXPECT_EQ(in.touch(0).phase, TouchPhase::moved);
  EXPECT_EQ(in.touch(0).position, Vec2(18, 26));
  // Measured from the last latched position: (18, 26) - (10, 20) = (8, 6), not from the merged
  // move at (15, 20).
  EXPECT_EQ(in.touch(0).delta, Vec2(8, 6));

  in.inject_touch(3, {18, 26}, TouchPhase::ended);
  in.latch();
  EXPECT_EQ(in.touch(0).phase, TouchPhase::ended);
  // The ended phase lasts one frame; the next latch drops the finger.
  in.latch();
  EXPECT_EQ(in.touch_count(), 0);
}

TEST_F(InputTest, ATapQueuedBeforeOneLatchIsSeenAsPressThenRelease) {
  // Press, a move and the release all arrive between two frames: the press frame must keep
  // the press position, and the release comes one frame later.
  in.inject_touch(1, {5, 5}, TouchPhase::began);
  in.inject_touch(1, {50, 5}, TouchPhase::moved);
  in.inject_touch(1, {50, 5}, TouchPhase::ended);
  in.latch();
  ASSERT_EQ(in.touch_count(), 1);
  EXPECT_EQ(in.touch(0).phase, TouchPhase::began);
  EXPECT_EQ(in.touch(0).position, Vec2(5, 5));
  in.latch();
  ASSERT_EQ(in.touch_count(), 1);
  EXPECT_EQ(in.touch(0).phase, TouchPhase::ended);
  EXPECT_EQ(in.touch(0).position, Vec2(50, 5));
  // The move held back from the press frame arrives with the release: 50 - 5 = 45.
  EXPECT_EQ(in.touch(0).delta, Vec2(45, 0));
  in.latch();
  EXPECT_EQ(in.touch_count(), 0);
}

TEST_F(InputTest, FingersAreIndependent) {
  in.inject_touch(0, {1, 1}, TouchPhase::began);
  in.latch();
  // Finger 0 lifts and finger 1 lands in the same frame: neither waits for the other.
  in.inject_touch(0, {1, 1}, TouchPhase::ended);
  in.inject_touch(1, {9, 9}, TouchPhase::began);
  in.latch();
  ASSERT_EQ(in.touch_count(), 2);
  // Looked up by id, so the test does not depend on the order in which fingers are listed.
  EXPECT_EQ(in.find_touch(0)->phase, TouchPhase::ended);
  EXPECT_EQ(in.find_touch(1)->phase, TouchPhase::began);
}

TEST_F(InputTest, UnknownFingersAndRepeatedPressesAreTolerated) {
  in.inject_touch(7, {1, 1}, TouchPhase::ended);  // never pressed: ignored
  in.inject_touch(8, {2, 2}, TouchPhase::moved);  // never pressed: counts as its press
  in.latch();
  ASSERT_EQ(in.touch_count(), 1);
  EXPECT_EQ(in.touch(0).id, 8);
  EXPECT_EQ(in.touch(0).phase, TouchPhase::began);
  // The press for finger 8 was already reported, so a second one must not restart the touch.
  in.inject_touch(8, {4, 2}, TouchPhase::began);  // already down: a move
  in.latch();
  EXPECT_EQ(in.touch(0).phase, TouchPhase::moved);
}

TEST_F(InputTest, MultiTouchOffReportsOnlyTheFirstFinger) {
  in.set_multi_touch_enabled(false);
  in.inject_touch(0, {1, 1}, TouchPhase::began);
  in.inject_touch(1, {2, 2}, TouchPhase::began);
  in.latch();
  ASSERT_EQ(in.touch_count(), 1);
  EXPECT_EQ(in.touch(0).id, 0);
  // Finger 0 is still down, so a fresh press of finger 1 brings the count to two.
  in.set_multi_touch_enabled(true);
  in.inject_touch(1, {2, 2}, TouchPhase::began);
  in.latch();
  EXPECT_EQ(in.touch_count(), 2);
}

TEST_F(InputTest, MouseClickWithinOneLatchIsSplitAcrossFrames) {
  in.inject_mouse({10, 10});
  in.inject_mouse({20, 10}, MouseButton::left, true);
  in.inject_mouse({30, 10});
  in.inject_mouse({30, 10}, MouseButton::left, false);
  // The first latch stops at the press, leaving the later move and the release for the second.
  in.latch();
  EXPECT_TRUE(in.mouse_button_down(MouseButton::left));
  EXPECT_TRUE(in.mouse_button(MouseButton::left));
  EXPECT_FALSE(in.mouse_button_up(MouseButton::left));
  EXPECT_EQ(in.mouse_position(), Vec2(20, 10));  // where it was pressed
  in.latch();
  EXPECT_FALSE(in.mouse_button_down(MouseButton::left));
  EXPECT_FALSE(in.mouse_button(MouseButton::left));
  EXPECT_TRUE(in.mouse_button_up(MouseButton::left));
  EXPECT_EQ(in.mouse_position(), Vec2(30, 10));
  // From the press at x = 20 to the release at x = 30.
  EXPECT_EQ(in.mouse_delta(), Vec2(10, 0));
  // The up flag holds for a single frame.
  in.latch();
  EXPECT_FALSE(in.mouse_button_up(MouseButton::left));
}

TEST_F(InputTest, WheelIsTheSumSinceTheLastLatch) {
  in.inject_wheel(0.1f);
  in.inject_wheel(0.2f);
  in.latch();
  // The tolerant comparison allows for rounding in the sum; the zero after the next latch is a
  // plain reset and can be compared exactly.
  EXPECT_FLOAT_EQ(in.wheel_delta(), 0.3f);
  in.latch();
  EXPECT_EQ(in.wheel_delta(), 0.0f);
}

}  // namespace
}  // namespace sv
