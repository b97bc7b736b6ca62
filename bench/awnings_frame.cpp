// The 1280 x 720 frame with the arm awning read from its bundle, at its largest width with the
// longest arms and four arms shown, on the showroom wall: drawn and read back.
// Goal on the CPU rasteriser: under 16.7 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/arm_awning_scene.h"
#include "bench/showroom_frame.h"
#include "engine/core/scene.h"
#include "engine/gfx/gfx.h"
#include "engine/platform/screen.h"
#include "engine/time/frame_loop.h"

namespace {

using namespace sv::app;

void BM_FrameWithTheWidestArmAwning(benchmark::State& state) {
  constexpr int kWidth = 1280, kHeight = 720;
  sv::set_screen_size(kWidth, kHeight);
  sv::Scene scene;
  sv::FrameLoop loop{scene};
  scene.make_active();
  const sv::bench::ArmAwning awning = sv::bench::load_arm_awning(scene, loop);
  if (!awning.model) std::exit(1);
  ARController* c = awning.controller;
  sv::Node* model = awning.model;
  c->SetWidth(4);
  c->SetRAWWidth(1);
  c->SetRAWHeight(5);
  loop.frame(1.0f / 60);
  model->transform().set_position({0, 2.6f, 2.5f});
  model->transform().set_rotation(sv::quat_from_euler({0, 180, 0}));
  sv::bench::measure_showroom_frame(state, scene, kWidth, kHeight, {0, 1.6f, 2.0f});
}
BENCHMARK(BM_FrameWithTheWidestArmAwning)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
