// The newer-line venetian blind at its largest size (300 cm: 61 slat modules), built in code
// as its bundle delivers it:
//  - one height event that adds or removes a module and re-applies the width to every slat
//    (what a height-slider step does), the end-of-frame removal included;
//  - for context, a jump over the whole height range (61 modules appended at once);
//  - one frame of the close motion with every slat moving.
#include <benchmark/benchmark.h>

#include "tests/awnings/blind_fixture.h"

namespace {

using sv::app::blindtest::Blind;

// 80..300 cm: raw 1 gives a = 276, 61 modules; one module lower is 4.5 cm (raw 4.5 / 220).
constexpr float kTop = 1.0f;
constexpr float kOneLess = 1.0f - 4.5f / 220.0f;

void BM_HeightEventAtMaxHeight(benchmark::State& state) {
  Blind b(80, 300, 80, 300);
  b.frames(1);
  b.z->SetRAWHeight(kTop);
  b.scene.flush_destroyed();
  const std::size_t top = b.modules();
  bool up = false;
  for (auto _ : state) {
    b.z->SetRAWHeight(up ? kTop : kOneLess);
    b.scene.flush_destroyed();  // the removed module goes at the end of its frame
    up = !up;
  }
  state.counters["modules"] = static_cast<double>(top);
}
BENCHMARK(BM_HeightEventAtMaxHeight)->Unit(benchmark::kMicrosecond);

void BM_HeightJumpOverTheWholeRange(benchmark::State& state) {
  Blind b(80, 300, 80, 300);
  b.frames(1);
  bool up = true;
  for (auto _ : state) {
    b.z->SetRAWHeight(up ? 1.0f : 0.0f);
    b.scene.flush_destroyed();
    up = !up;
  }
}
BENCHMARK(BM_HeightJumpOverTheWholeRange)->Unit(benchmark::kMicrosecond);

void BM_CloseMotionFrame(benchmark::State& state) {
  Blind b(80, 300, 80, 300);
  b.frames(1);
  b.z->SetRAWHeight(1.0f);
  b.frames(1);
  // Short frames keep the motion going; it is restarted (untimed) before it ends.
  const float dt = 0.0005f;
  int left = 0;
  for (auto _ : state) {
    if (left == 0) {
      state.PauseTiming();
      b.z->stop_all_routines();
      b.z->ClosedEnventListener();
      left = 1500;
      state.ResumeTiming();
    }
    b.loop.frame(dt);
    --left;
  }
  state.counters["modules"] = static_cast<double>(b.modules());
}
BENCHMARK(BM_CloseMotionFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
