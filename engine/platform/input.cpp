/*
 * Collects injected events and turns them into one snapshot per frame. The inject calls append to
 * a queue or to the pending wheel and keystrokes, and readers see none of it until latch() runs.
 * latch() first clears what lasted a single frame, then apply_queue() replays the events in order,
 * handing finger events to apply_touch(), and last come the movement deltas, measured against
 * positions saved before the replay. Events that must wait stay queued for the following latch.
 */
#include "engine/platform/input.h"

#include <algorithm>
#include <map>
#include <set>

#include "engine/time/frame_loop.h"

namespace sv {

const Touch* Input::find_touch(int id) const {
  for (auto& t : touches_)
    if (t.id == id) return &t;
  return nullptr;
}

void Input::inject_touch(int id, Vec2 position, TouchPhase phase) {
  Pending p{Pending::Kind::touch};
  p.id = id;
  p.position = position;
  p.phase = phase;
  queue_.push_back(p);
}

void Input::inject_mouse(Vec2 position) {
  Pending p{Pending::Kind::mouse_move};
  p.position = position;
  queue_.push_back(p);
}

void Input::inject_mouse(Vec2 position, MouseButton button, bool down) {
  Pending p{Pending::Kind::mouse_button};
  p.position = position;
  p.button = index(button);
  p.down = down;
  queue_.push_back(p);
}

// Steps add up until the next latch: 1 followed by -0.5 is read as 0.5.
void Input::inject_wheel(float delta) { wheel_pending_ += delta; }

void Input::inject_text(std::string utf8) {
  if (utf8.empty()) return;
  // Characters typed one after another stay one stroke: an editor sees the word at once.
  if (!keystrokes_pending_.empty() && keystrokes_pending_.back().key == Key::text)
    keystrokes_pending_.back().text += utf8;
  else
    keystrokes_pending_.push_back({Key::text, std::move(utf8)});
}

void Input::inject_key(Key key) {
  // Key::text carries characters, so it has to come through inject_text().
  if (key == Key::text) return;
  keystrokes_pending_.push_back({key, {}});
}

void Input::latch() {
  ++latches_;
  // Last frame's ended fingers are gone; the rest start this frame stationary.
  std::erase_if(touches_, [](const Touch& t) { return t.phase == TouchPhase::ended || t.phase == TouchPhase::canceled; });
  // Must follow the erase above: once the primary finger is gone, another finger can take its
  // place even with multi-touch off.
  if (primary_touch_ != -1 && !find_touch(primary_touch_)) primary_touch_ = -1;
  std::map<int, Vec2> before;
  for (auto& t : touches_) {
    before[t.id] = t.position;
    t.phase = TouchPhase::stationary;
    t.delta = Vec2(0);
  }
  const Vec2 mouse_before = mouse_position_;
  std::fill(std::begin(pressed_), std::end(pressed_), false);
  std::fill(std::begin(released_), std::end(released_), false);
  wheel_ = wheel_pending_;
  wheel_pending_ = 0;
  keystrokes_ = std::move(keystrokes_pending_);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  keystrokes_pending_.clear();

  apply_queue();

  for (auto& t : touches_) {
    auto b = before.find(t.id);
    if (b == before.end()) continue;  // began this frame
    // Several moves in one frame give one delta: 10 to 15 to 30 reads as 20. A finger that ended
    // keeps that phase but still gets its delta.
    t.delta = t.position - b->second;
    if (t.phase == TouchPhase::stationary && t.delta != Vec2(0)) t.phase = TouchPhase::moved;
  }
  mouse_delta_ = mouse_position_ - mouse_before;
}

// A channel (one finger, or the mouse) changes its press state at most once per latch;
// whatever follows that change waits, in order, for the next latch.
void Input::apply_queue() {
  std::vector<Pending> later;
  std::set<int> closed_touches;
  bool mouse_closed = false;
  for (const Pending& ev : queue_) {
    if (ev.kind == Pending::Kind::touch) {
      // With began, moved and ended queued for one finger, began is applied and closes the finger,
      // and the other two wait. Other fingers carry on.
      if (closed_touches.count(ev.id)) later.push_back(ev);
      else if (apply_touch(ev)) closed_touches.insert(ev.id);
      continue;
    }
    // The pointer and its three buttons share one channel, so after a left press even a right
    // press or a plain move waits.
    if (mouse_closed) {
      later.push_back(ev);
      continue;
    }
    mouse_position_ = ev.position;
    // Repeating the state a button already has just moves the pointer and leaves the channel open.
    if (ev.kind == Pending::Kind::mouse_button && held_[ev.button] != ev.down) {
      held_[ev.button] = ev.down;
      (ev.down ? pressed_ : released_)[ev.button] = true;
      mouse_closed = true;
    }
  }
  queue_ = std::move(later);
}

// A finger's event; true when it began or ended the touch (its press state changed).
bool Input::apply_touch(const Pending& ev) {
  auto it = std::find_if(touches_.begin(), touches_.end(), [&](const Touch& t) { return t.id == ev.id; });
  const bool ending = ev.phase == TouchPhase::ended || ev.phase == TouchPhase::canceled;
  if (it == touches_.end()) {
    if (ending) return false;
    // The extra finger's event is dropped, not queued. If that finger is still moving after the
    // primary one has been removed, its next event counts as a press.
    if (!multi_touch_ && primary_touch_ != -1) return false;
    Touch t;
    t.id = ev.id;
    t.position = ev.position;
    t.phase = TouchPhase::began;
    touches_.push_back(t);
    if (primary_touch_ == -1) primary_touch_ = ev.id;
    return true;
  }
  it->position = ev.position;
  if (!ending) return false;
  it->phase = ev.phase;
  return true;
}

void Input::reset() {
  // The multi-touch setting outlives a reset, while the latch count starts again from 0.
  bool multi = multi_touch_;
  *this = Input();
  multi_touch_ = multi;
}

Input& input() {
  static Input in;
  return in;
}

void latch_input_each_frame(FrameLoop& loop) {
  loop.add_poller([] { input().latch(); });
}

}  // namespace sv
