// The measured part of a product frame benchmark: the scene drawn at the screen size set by
// the caller in the showroom, seen from the walk's standing point towards `look_at`, and read
// back, once per iteration; draw calls and triangles of the last frame as counters.
#pragma once
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/ar/simulated_tracking.h"
#include "engine/core/scene.h"
#include "engine/gfx/gfx.h"

namespace sv::bench {

// The showroom and a drawing backend on it, the camera at the walk's standing point looking
// at `look_at`; empty pointers (and the state skipped) when either is missing.
struct ShowroomView {
  std::unique_ptr<sv::SimulatedTracking> tracking;
  std::unique_ptr<sv::GfxBackend> gfx;
  explicit operator bool() const { return tracking && gfx; }
};

inline ShowroomView showroom_view(benchmark::State& state, int width, int height, sv::Vec3 look_at,
                                  sv::GfxOptions options = {}) {
  auto t = sv::SimulatedTracking::load(SV_CONTENT_DIR "/rooms/showroom.json");
  auto g = sv::GfxBackend::create(options);
  if (!t || !g) {
    state.SkipWithError("no room or no drawing backend");
    return {};
  }
  ShowroomView v{std::move(*t), std::move(*g)};
  v.tracking->camera().set_screen_size({width, height});
  v.tracking->camera().set_pose({0, 1.3f, -2.0f}, sv::Quat(1, 0, 0, 0));
  v.tracking->camera().look_at(look_at);
  v.gfx->set_room(v.tracking->room());
  v.gfx->set_camera(&v.tracking->camera());
  return v;
}

inline void measure_showroom_frame(benchmark::State& state, sv::Scene& scene, int width, int height,
                                   sv::Vec3 look_at) {
  ShowroomView view = showroom_view(state, width, height, look_at);
  if (!view) return;
  sv::GfxBackend* gfx = view.gfx.get();
  if (!gfx->draw(&scene)) {
    state.SkipWithError("draw failed");
    return;
  }
  for (auto _ : state) {
    auto r = gfx->draw(&scene);
    auto img = gfx->read_pixels();
    benchmark::DoNotOptimize(img);
    if (!r || !img) state.SkipWithError("frame failed");
  }
  state.counters["triangles"] = static_cast<double>(gfx->last_frame_stats().triangles);
  state.counters["draw_calls"] = gfx->last_frame_stats().draw_calls;
  state.SetLabel(gfx->description());
}

}  // namespace sv::bench
