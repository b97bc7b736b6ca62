// The newer line's awning and pergola, built in code as their bundles deliver them:
//  - one raw width event on the arm awning: the blend limiters of every stretched part and
//    the fabric, the limit by width with the extra arms, the height slider's new range with
//    the height events it re-raises at once, the texture scales;
//  - one height event on the pergola at its largest depth (600 cm: 31 lamella modules) that
//    adds or removes a module and re-applies the width to every lamella.
#include <benchmark/benchmark.h>

#include "tests/awnings/awning_fixture.h"

namespace {

using sv::app::awningtest::ArmAwning;
using sv::app::awningtest::Pergola;

void BM_ArmAwningRawWidthEvent(benchmark::State& state) {
  ArmAwning b;
  b.frames(2);
  b.c->SetRAWWidth(0.5f);
  b.height->set_value(5);
  bool wide = false;
  for (auto _ : state) {
    // Both widths allow the longest arms, so every event does the whole work.
    b.c->SetRAWWidth(wide ? 0.8f : 0.5f);
    wide = !wide;
  }
}
BENCHMARK(BM_ArmAwningRawWidthEvent)->Unit(benchmark::kMicrosecond);

// 300..600 cm: raw 1 gives a = 580 cm, 30 whole modules and a remainder of 13 cm: 31.
constexpr float kTop = 1.0f;
constexpr float kOneLess = 1.0f - 18.9f / 300.0f;

void BM_PergolaHeightEventAtMaxDepth(benchmark::State& state) {
  Pergola b(300, 600);
  b.frames(1);
  b.p->SetRAWHeight(kTop);
  b.scene.flush_destroyed();
  const std::size_t top = b.modules();
  bool up = false;
  for (auto _ : state) {
    b.p->SetRAWHeight(up ? kTop : kOneLess);
    b.scene.flush_destroyed();
    up = !up;
  }
  state.counters["modules"] = static_cast<double>(top);
}
BENCHMARK(BM_PergolaHeightEventAtMaxDepth)->Unit(benchmark::kMicrosecond);

}  // namespace
