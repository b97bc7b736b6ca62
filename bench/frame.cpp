// One frame of the loop over many updating components: start, fixed steps (with the
// trigger check), update, routine and destroy phases.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/core/scene.h"
#include "engine/time/frame_loop.h"

namespace {

// A light per-frame behaviour, so the figure is the engine's cost, not the component's.
struct Drifter : sv::Component {
  float phase = 0;
  void update() override {
    phase += sv::clock().delta_time();
    transform().set_local_position({phase, 0, 0});
  }
};

// Args: component count, frame rate. At 60 Hz five frames in six take a fixed step; at 50 Hz
// every frame does (the worst case).
void BM_Frame(benchmark::State& state) {
  sv::Scene scene;
  sv::FrameLoop loop(scene);
  const int count = static_cast<int>(state.range(0));
  const float dt = 1.0f / static_cast<float>(state.range(1));
  for (int i = 0; i < count; ++i) scene.create_node(std::to_string(i)).add_component<Drifter>();
  loop.frame(dt);  // their starts
  for (auto _ : state) loop.frame(dt);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_Frame)
    ->Args({10000, 60})
    ->Args({10000, 50})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace
