// Where suspended routines wait. Owned by the frame loop.
#pragma once
#include "engine/core/coroutine.h"
#include <memory>
#include <vector>

#include "engine/time/routine.h"

namespace sv {

class Clock;

class Scheduler {
 public:
  explicit Scheduler(Clock& clock) : clock_(clock) {}
  ~Scheduler();

  void add(const Wait& wait, std::shared_ptr<RoutineState> state, std::coroutine_handle<> leaf);
  void resume_frame_waits();   // next frame, times, conditions
  void resume_end_of_frame();
  std::size_t waiting() const { return frame_waits_.size() + end_waits_.size(); }

  // Resumes `leaf` of the routine `state`, releasing the routine when it ends or stops.
  static void resume(const std::shared_ptr<RoutineState>& state, std::coroutine_handle<> leaf);

 private:
  struct Entry {
    WaitKind kind;
    double until;
    long frame;
    std::function<bool()> condition;
    std::shared_ptr<RoutineState> state;
    std::coroutine_handle<> leaf;
  };
  Clock& clock_;
  std::vector<Entry> frame_waits_;
  std::vector<Entry> end_waits_;
};

}  // namespace sv
