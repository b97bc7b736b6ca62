// Game time (scaled), real time (unscaled, since start) and the frame's step. The frame
// loop advances the clock; tests step it with exact deltas, the app with the steady clock.
#pragma once

namespace sv {

class Clock {
 public:
  static constexpr float kFixedStep = 0.02f;

  float time() const { return static_cast<float>(time_); }            // game seconds
  double time_precise() const { return time_; }
  float delta_time() const { return in_fixed_ ? kFixedStep : delta_; }  // game seconds
  float unscaled_delta_time() const { return unscaled_delta_; }
  float fixed_delta_time() const { return kFixedStep; }
  double real_time_since_startup() const { return real_time_; }
  float time_scale() const { return time_scale_; }
  void set_time_scale(float s) { time_scale_ = s < 0 ? 0 : s; }
  long frame_count() const { return frame_; }

  // Called by the frame loop.
  void begin_frame(float real_dt);
  bool take_fixed_step();  // true while another whole fixed step fits
  void set_in_fixed(bool f) { in_fixed_ = f; }

 private:
  double time_ = 0;
  double real_time_ = 0;
  double fixed_time_ = 0;  // game time covered by fixed steps so far
  float delta_ = 0;
  float unscaled_delta_ = 0;
  float time_scale_ = 1;
  long frame_ = 0;
  bool in_fixed_ = false;
};

// The clock of the running frame loop (a default one when none runs).
Clock& clock();

}  // namespace sv
