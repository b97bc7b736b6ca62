// Raising an Event to its subscribers.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/event.h"

namespace {

// Times raising one Event<float> to 0 or 100 subscribers, each a Receiver whose handler adds the
// value to its own sum.
struct Receiver {
  float sum = 0;
  void on_value(float v) { sum += v; }
};

void BM_Raise(benchmark::State& state) {
  sv::Event<float> ev;
  std::vector<Receiver> receivers(static_cast<std::size_t>(state.range(0)));
  // The event is handed pointers into receivers, so the vector is sized first and not resized
  // after.
  for (auto& r : receivers) ev.add(&r, &Receiver::on_value);
  for (auto _ : state) {
    ev.raise(1.0f);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(receivers.data());
}
BENCHMARK(BM_Raise)->Arg(0)->Arg(100)->Unit(benchmark::kNanosecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace
