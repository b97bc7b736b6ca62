#include "engine/time/clock.h"

#include "engine/time/frame_loop.h"

namespace sv {

void Clock::begin_frame(float real_dt) {
  if (real_dt < 0) real_dt = 0;
  ++frame_;
  unscaled_delta_ = real_dt;
  // A long stall must not turn into a storm of fixed steps.
  float dt = real_dt > 0.25f ? 0.25f : real_dt;
  delta_ = dt * time_scale_;
  time_ += delta_;
  real_time_ += real_dt;
}

bool Clock::take_fixed_step() {
  // Tolerance: 50 frames of exactly 0.02 s must give exactly 50 steps despite rounding.
  if (fixed_time_ + kFixedStep <= time_ + 1e-7) {
    fixed_time_ += kFixedStep;
    return true;
  }
  return false;
}

Clock& clock() {
  static Clock idle;
  FrameLoop* loop = FrameLoop::current();
  return loop ? loop->clock() : idle;
}

}  // namespace sv
