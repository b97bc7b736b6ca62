/*
 * Parks suspended coroutines and resumes them at two points of the frame. Awaiting a Wait files an
 * entry in one of two lists, which the frame loop drains through resume_frame_waits and
 * resume_end_of_frame. Both go through resume, as does the first step in start_routine, so a
 * routine that ends or is stopped while running is cleaned up in one place.
 */
#include "engine/time/scheduler.h"

#include <algorithm>
#include <cassert>

#include "engine/core/log.h"
#include "engine/core/require.h"
#include "engine/time/clock.h"
#include "engine/time/frame_loop.h"

namespace sv {

Scheduler::~Scheduler() = default;

void Scheduler::add(const Wait& wait, std::shared_ptr<RoutineState> state, std::coroutine_handle<> leaf) {
  Entry e{wait.kind, 0, clock_.frame_count(), wait.condition, std::move(state), leaf};
  // Game deadlines stretch with the time scale: 2 seconds at scale 0.5 take 4 real seconds. Real
  // deadlines ignore the scale.
  if (wait.kind == WaitKind::game_seconds) e.until = clock_.time_precise() + wait.seconds;
  if (wait.kind == WaitKind::real_seconds) e.until = clock_.real_time_since_startup() + wait.seconds;
  (wait.kind == WaitKind::end_of_frame ? end_waits_ : frame_waits_).push_back(std::move(e));
}

namespace {
// Clears root before destroying, so a destructor in the coroutine that leads back here finds
// nothing to destroy twice.
void release(RoutineState& s) {
  if (s.root) {
    auto h = s.root;
    s.root = {};
    h.destroy();
  }
}
}  // namespace

void Scheduler::resume(const std::shared_ptr<RoutineState>& state, std::coroutine_handle<> leaf) {
  state->running = true;
  {
    CallbackScope scope(state->owner);
    leaf.resume();
  }
  state->running = false;
  // A coroutine may be destroyed only while suspended, so a stop from inside takes effect here,
  // after leaf.resume() has returned.
  if (!state->alive) {
    release(*state);  // stopped from inside, or its owner went away while it ran
    return;
  }
  // Asks the root, not the leaf: the leaf may be a nested routine whose end merely passed control
  // back to its parent.
  if (state->root.done()) {
    state->alive = false;
    release(*state);
    if (Component* owner = state->owner) std::erase(owner->routines(), state);
  }
}

void Scheduler::resume_frame_waits() {
  if (frame_waits_.empty()) return;
  std::vector<Entry> list;
  // Resumed routines add their next waits to the emptied member, so the list being walked never
  // reallocates.
  list.swap(frame_waits_);
  long frame = clock_.frame_count();
  std::vector<Entry> keep;
  for (auto& e : list) {
    if (!e.state->alive) continue;
    bool ready = e.frame < frame;  // never in the frame the wait began
    if (ready) switch (e.kind) {
        case WaitKind::next_frame: break;
        case WaitKind::game_seconds: ready = clock_.time_precise() + 1e-9 >= e.until; break;
        case WaitKind::real_seconds: ready = clock_.real_time_since_startup() + 1e-9 >= e.until; break;
        case WaitKind::until: ready = e.condition(); break;
        case WaitKind::while_: ready = !e.condition(); break;
        case WaitKind::end_of_frame: break;
      }
    if (!e.state->alive) continue;  // the condition itself may have stopped it
    if (ready)
      resume(e.state, e.leaf);
    else
      keep.push_back(std::move(e));
  }
  // Waits added while resuming are already in frame_waits_; keep the older ones first.
  keep.insert(keep.end(), std::make_move_iterator(frame_waits_.begin()), std::make_move_iterator(frame_waits_.end()));
  frame_waits_ = std::move(keep);
}

void Scheduler::resume_end_of_frame() {
  std::vector<Entry> list;
  // A routine that awaits end_of_frame again lands in the emptied list and runs next frame, not
  // again in this pass.
  list.swap(end_waits_);
  for (auto& e : list)
    if (e.state->alive) resume(e.state, e.leaf);
}

// ---- routine.h -------------------------------------------------------------------------

void Routine::promise_type::unhandled_exception() {
  try {
    throw;
  } catch (const NullReference&) {
    // Already logged where it was thrown.
  } catch (const std::exception& ex) {
    log_error(std::string("routine failed: ") + ex.what());
  } catch (...) {
    log_error("routine failed");
  }
  // The routine (and every routine awaiting it) ends here; its frames are released by
  // whoever resumed it.
  if (state) state->stop();
}

void Wait::await_suspend(Routine::Handle h) {
  FrameLoop* loop = FrameLoop::current();
  assert(loop && "Wait::await_suspend: no frame loop is running");
  assert(h.promise().state && "Wait::await_suspend: routine awaited outside start_routine");
  loop->scheduler().add(*this, h.promise().state, h);
}

RoutineHandle start_routine(Component& owner, Routine routine) {
  // On this early return `routine` still owns the coroutine and destroys it before any of its body
  // has run.
  if (!owner.node().active_in_hierarchy()) {
    log_warning("Routine could not be started: " + owner.node().path() + " is inactive");
    return {};
  }
  std::erase_if(owner.routines(), [](auto& s) { return !s->alive; });
  auto h = routine.release();
  if (!h) return {};
  auto state = std::make_shared<RoutineState>();
  state->root = h;
  state->owner = &owner;
  h.promise().state = state;
  // Listed before the first step, so that resume can remove a routine that finishes without ever
  // suspending.
  owner.routines().push_back(state);
  Scheduler::resume(state, h);  // the eager first step
  return RoutineHandle(state);
}

}  // namespace sv
