// The shade study's day chart: the shaded share of the terrace every 15 minutes from
// sunrise to sunset on a 64 x 64 grid, for the arm awning read from its bundle at its widest
// with the longest arms, on a south wall at 47.5 N on 21 June. Goal: under 50 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/shade/shaded_share.h"
#include "app/shade/shadow_casters.h"
#include "bench/arm_awning_scene.h"

namespace {

using namespace sv::app;

void BM_DayChartOfTheWidestArmAwning(benchmark::State& state) {
  sv::Scene scene;
  sv::FrameLoop loop{scene};
  scene.make_active();
  const sv::bench::ArmAwning awning = sv::bench::load_arm_awning(scene, loop);
  if (!awning.model) std::exit(1);
  sv::app::ARController* c = awning.controller;
  sv::Node* model = awning.model;
  c->SetRAWWidth(1);
  c->SetRAWHeight(1);
  for (int i = 0; i < 3; ++i) loop.frame(1.0f / 60);
  // On a south wall at z = 0 facing +Z, 2.6 m up.
  model->transform().set_position({0, 2.6f, 0});
  const auto casters = shadow_casters(*model);
  const sv::Bounds box = [&] {
    sv::Bounds all{};
    bool first = true;
    for (const auto& t : casters)
      for (sv::Vec3 p : {t.a, t.b, t.c}) {
        if (first) all = {p, sv::Vec3(0)}, first = false;
        all.encapsulate(p);
      }
    return all;
  }();
  const sv::Vec3 out{0, 0, 1};
  const Terrace terrace = Terrace::in_front_of({0, 0, 0}, out, box.size().x, box.max().z + 1.0f);
  const sv::Vec3 north = north_from_wall(out, 180);
  std::size_t samples = 0;
  for (auto _ : state) {
    auto chart = day_chart(casters, terrace, {47.5, 19.04}, 2027, 6, 21, 2, north, 15, 64);
    samples = chart.size();
    benchmark::DoNotOptimize(chart);
  }
  state.counters["triangles"] = static_cast<double>(casters.size());
  state.counters["samples"] = static_cast<double>(samples);
}
BENCHMARK(BM_DayChartOfTheWidestArmAwning)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
