// The frame, in order: pollers (input latch, network callbacks), start, fixed steps,
// update, routines waiting for the next frame / a time / a condition, the destroy queue,
// the UI phase (layout), drawing, routines waiting for the end of the frame.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/fwd.h"
#include "engine/time/clock.h"

namespace sv {

class Scheduler;

class FrameLoop {
 public:
  explicit FrameLoop(Scene& scene);  // becomes the current loop
  ~FrameLoop();
  FrameLoop(const FrameLoop&) = delete;
  FrameLoop& operator=(const FrameLoop&) = delete;

  static FrameLoop* current();

  Scene& scene() const { return *scene_; }
  void set_scene(Scene& scene);  // a screen change
  Clock& clock() { return clock_; }
  Scheduler& scheduler() { return *scheduler_; }

  // Phase 1 work: input latching, network polling.
  // A poller added while pollers run takes part from the next frame.
  void add_poller(std::function<void()> fn);
  // Runs before every other poller (a window's event pump, ahead of the input latch).
  void add_first_poller(std::function<void()> fn);
  // The UI phase, after the destroy queue and before drawing: lays out the interface, so
  // the backend only reads it.
  void set_ui_phase(std::function<void()> fn) { ui_phase_ = std::move(fn); }
  // Phase 7: draws the frame when a backend is attached.
  void set_drawer(std::function<void()> fn) { drawer_ = std::move(fn); }

  void frame(float dt);
  void run_frames(int count, float dt) {
    for (int i = 0; i < count; ++i) frame(dt);
  }
  // Runs frames of dt until pred() holds or max_seconds of game time pass; returns pred().
  bool run_until(const std::function<bool()>& pred, float max_seconds, float dt = 1.0f / 60);

 private:
  Scene* scene_;
  Clock clock_;
  std::unique_ptr<Scheduler> scheduler_;
  // Heap cells: a poller may add pollers while it runs, which must not move it.
  std::vector<std::unique_ptr<std::function<void()>>> pollers_;
  std::function<void()> ui_phase_;
  std::function<void()> drawer_;
  FrameLoop* previous_;
};

}  // namespace sv
