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

inline void measure_showroom_frame(benchmark::State& state, sv::Scene& scene, int width, int height,
                                   sv::Vec3 look_at) {
  auto t = sv::SimulatedTracking::load(SV_CONTENT_DIR "/rooms/showroom.json");
  auto g = sv::GfxBackend::create(sv::GfxOptions{});
  if (!t || !g) {
    state.SkipWithError("no room or no drawing backend");
    return;
  }
  auto tracking = std::move(*t);
  auto gfx = std::move(*g);
  tracking->camera().set_screen_size({width, height});
  tracking->camera().set_pose({0, 1.3f, -2.0f}, sv::Quat(1, 0, 0, 0));
  tracking->camera().look_at(look_at);
  gfx->set_room(tracking->room());
  gfx->set_camera(&tracking->camera());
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
