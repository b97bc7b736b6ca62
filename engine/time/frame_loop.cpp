/*
 * Runs the phases of a frame in a fixed order over one scene, one clock and one scheduler, and
 * publishes the current loop through a global. Loops nest like a stack: each remembers the loop it
 * replaced and puts it back when destroyed, so loops must be destroyed in reverse order of
 * creation.
 */
#include "engine/time/frame_loop.h"

#include "engine/core/require.h"
#include "engine/core/scene.h"
#include "engine/time/scheduler.h"

namespace sv {
namespace {
FrameLoop* g_current = nullptr;
}

FrameLoop::FrameLoop(Scene& scene)
    : scene_(&scene), scheduler_(std::make_unique<Scheduler>(clock_)), previous_(g_current) {
  g_current = this;
  scene.make_active();
}

FrameLoop::~FrameLoop() {
  if (g_current == this) g_current = previous_;
}

FrameLoop* FrameLoop::current() { return g_current; }

void FrameLoop::set_scene(Scene& scene) {
  scene_ = &scene;
  scene.make_active();
}

void FrameLoop::add_poller(std::function<void()> fn) {
  pollers_.push_back(std::make_unique<std::function<void()>>(std::move(fn)));
}

void FrameLoop::add_first_poller(std::function<void()> fn) {
  pollers_.insert(pollers_.begin(), std::make_unique<std::function<void()>>(std::move(fn)));
}

void FrameLoop::frame(float dt) {
  clock_.begin_frame(dt);
  // Walking pollers_ itself would break if a poller added another and the vector reallocated.
  std::vector<std::function<void()>*> pollers;
  pollers.reserve(pollers_.size());
  for (auto& p : pollers_) pollers.push_back(p.get());
  for (auto* p : pollers) dispatch(nullptr, *p);
  scene_->run_starts();
  // While this is set, delta_time() returns the fixed step. A long stall at time scale 1 gives
  // 0.25 s of game time, so 12 or 13 steps of 0.02 s.
  clock_.set_in_fixed(true);
  while (clock_.take_fixed_step()) scene_->run_fixed_update();
  clock_.set_in_fixed(false);
  scene_->run_updates();
  scheduler_->resume_frame_waits();
  scene_->flush_destroyed();
  if (ui_phase_) dispatch(nullptr, ui_phase_);
  if (drawer_) drawer_();
  scheduler_->resume_end_of_frame();
}

bool FrameLoop::run_until(const std::function<bool()>& pred, float max_seconds, float dt) {
  double end = clock_.time_precise() + max_seconds;
  while (!pred()) {
    if (clock_.time_precise() >= end) return pred();
    frame(dt);
  }
  return true;
}

}  // namespace sv
