// The shade study's day chart: the shaded share of the terrace every 15 minutes from
// sunrise to sunset on a 64 x 64 grid, for the arm awning read from its bundle at its widest
// with the longest arms, on a south wall at 47.5 N on 21 June. Goal: under 50 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/awnings/register.h"
#include "app/bundles/model_components.h"
#include "app/colours/register.h"
#include "app/shade/shaded_share.h"
#include "app/shade/shadow_casters.h"
#include "app/workspace/ARController.h"
#include "app/workspace/panel_hooks.h"
#include "engine/assets/bundle.h"
#include "engine/core/instantiate.h"
#include "engine/core/scene.h"
#include "engine/time/frame_loop.h"

namespace {

using namespace sv::app;

void BM_DayChartOfTheWidestArmAwning(benchmark::State& state) {
  register_awnings_types();
  register_colours_types();
  allow_model_components();
  sv::Scene scene;
  sv::FrameLoop loop{scene};
  scene.make_active();
  auto b = sv::read_bundle_file(SV_BINARY_DIR "/service/v7/data/awnings/Android/arm_awning", "arm_awning");
  if (!b) {
    std::fprintf(stderr, "%s (build the service_bundles target first)\n", b.error().message.c_str());
    std::exit(1);
  }
  auto* c = &scene.create_node("Controller").add_component<ARController>();
  c->set_enabled(false);
  auto it = std::make_shared<item>();
  it->minWidth = 200, it->maxWidth = 600, it->minHeight = 150, it->maxHeight = 400;
  c->item = it;
  c->openCloseControll = &scene.create_node("AnimPanel").add_component<OpenCloseAnimControllerHook>();
  sv::Node* model = &sv::instantiate_into(scene, *(*b)->asset("ArmAwning"));
  loop.frame(1.0f / 60);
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
