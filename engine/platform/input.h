// Input, latched once per frame.
//
// Sources (the window, the script runner, tests) inject events at any time; they queue
// until latch(), which the frame loop runs in its first phase, so every reader sees the
// same state for the whole frame:
//
//   sv::input().inject_touch(0, {100, 200}, sv::TouchPhase::began);
//   loop.add_poller([] { sv::input().latch(); });   // or sv::latch_input_each_frame(loop)
//   ... sv::input().touch_count() ...
//
// Positions are screen pixels, origin bottom-left, Y up (see screen.h).
// A press and its release never land in the same frame: when both are queued before one
// latch, the release (and whatever that touch or the mouse did after it) waits for the
// next latch, so a tap is seen as began in one frame and ended in the next.
#pragma once
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace sv {

class FrameLoop;

enum class TouchPhase { began, moved, stationary, ended, canceled };

struct Touch {
  int id = 0;
  Vec2 position{0};
  Vec2 delta{0};  // since the previous frame
  TouchPhase phase = TouchPhase::began;
};

enum class MouseButton { left = 0, right = 1, middle = 2 };

// What the keyboard (a real one, a phone's soft keyboard, the script runner) gave: typed
// characters, or one of the keys that edit a text; `back` is the system's back (a phone's
// back gesture, the browser's back), which an interface takes as its Back button.
enum class Key { text, backspace, enter, escape, tab, back };
struct Keystroke {
  Key key = Key::text;
  std::string text;  // Key::text: the characters typed, UTF-8
};

class Input {
 public:
  // ---- this frame's state ----
  int touch_count() const { return static_cast<int>(touches_.size()); }
  const Touch& touch(int index) const { return touches_[static_cast<std::size_t>(index)]; }
  const std::vector<Touch>& touches() const { return touches_; }
  const Touch* find_touch(int id) const;

  Vec2 mouse_position() const { return mouse_position_; }
  Vec2 mouse_delta() const { return mouse_delta_; }
  bool mouse_button(MouseButton b) const { return held_[index(b)]; }         // held now
  bool mouse_button_down(MouseButton b) const { return pressed_[index(b)]; }  // pressed this frame
  bool mouse_button_up(MouseButton b) const { return released_[index(b)]; }   // released this frame
  // Wheel movement since the previous latch (positive: away from the user).
  float wheel_delta() const { return wheel_; }

  // With multi-touch off only the first finger down is reported.
  bool multi_touch_enabled() const { return multi_touch_; }
  void set_multi_touch_enabled(bool on) { multi_touch_ = on; }

  long latch_count() const { return latches_; }

  // This frame's keystrokes, in the order they came.
  const std::vector<Keystroke>& keystrokes() const { return keystrokes_; }

  // ---- injection (applied at the next latch) ----
  // began for a finger already down counts as a move; moved / stationary for an unknown
  // finger counts as its press; ended / canceled for an unknown finger is ignored.
  void inject_touch(int id, Vec2 position, TouchPhase phase);
  void inject_mouse(Vec2 position);
  void inject_mouse(Vec2 position, MouseButton button, bool down);
  void inject_wheel(float delta);
  void inject_text(std::string utf8);
  void inject_key(Key key);

  // Builds this frame's state from the queue.
  void latch();
  // Forgets state and queue (tests, screen changes).
  void reset();

 private:
  struct Pending {
    enum class Kind { touch, mouse_move, mouse_button } kind;
    int id = 0;
    Vec2 position{0};
    TouchPhase phase = TouchPhase::moved;
    int button = 0;
    bool down = false;
  };
  static int index(MouseButton b) { return static_cast<int>(b); }
  void apply_queue();
  bool apply_touch(const Pending& ev);

  std::vector<Pending> queue_;
  std::vector<Touch> touches_;
  Vec2 mouse_position_{0};
  Vec2 mouse_delta_{0};
  bool held_[3] = {false, false, false};
  bool pressed_[3] = {false, false, false};
  bool released_[3] = {false, false, false};
  float wheel_ = 0;
  float wheel_pending_ = 0;
  bool multi_touch_ = true;
  std::vector<Keystroke> keystrokes_, keystrokes_pending_;
  int primary_touch_ = -1;  // the finger reported while multi-touch is off
  long latches_ = 0;
};

// The process's input (main thread).
Input& input();
// Adds input().latch() to the loop's first phase.
void latch_input_each_frame(FrameLoop& loop);

}  // namespace sv
