// Moving the shade study's time slider: every frame the sun moves five minutes, so the panel
// works out the sun, the product's shadow casters and the terrace's shaded share again, the
// key light turns and its shadow map is drawn anew; then the frame is drawn at 1280 x 720 with
// 4x multisampling and read back. The widest arm awning (6 m, the longest arms) on the
// showroom's back wall, 47.5 N on 21 June, from sunrise to sunset and back. Frames with the
// slider still (the shadow map kept) alternate with the moving ones, for the ratio.
// Goal on the CPU rasteriser: a moving frame under 16.7 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/shade/SunPanel.h"
#include "bench/arm_awning_scene.h"
#include "bench/showroom_frame.h"
#include "engine/ar/simulated_tracking.h"
#include "engine/gfx/gfx.h"
#include "engine/platform/screen.h"
#include "engine/sun/sun.h"

namespace {

using namespace sv::app;
constexpr int kWidth = 1280, kHeight = 720;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_MovingTheTimeSlider(benchmark::State& state) {
  sv::set_screen_size(kWidth, kHeight);
  sv::Scene scene;
  sv::FrameLoop loop{scene};
  scene.make_active();
  sv::bench::ArmAwning awning;
  if (!sv::bench::place_widest_arm_awning(scene, loop, &awning)) {
    state.SkipWithError("no arm awning bundle");
    return;
  }
  awning.controller->res = awning.model;  // the panel studies the controller's product
  sv::GfxOptions o;
  o.samples = 4;
  sv::bench::ShowroomView view = sv::bench::showroom_view(state, kWidth, kHeight, {0, 1.6f, 2.0f}, o);
  if (!view) return;
  auto& gfx = view.gfx;

  SunPanel& sun = scene.create_node("SunPanel").add_component<SunPanel>();
  sun.latitude = 47.5, sun.longitude = 19.04, sun.utcOffset = 2, sun.heading = 180;
  sun.year = 2027, sun.month = 6, sun.day = 21;
  const sv::SunDay day = sv::sun_day({sun.latitude, sun.longitude}, sun.year, sun.month, sun.day, sun.utcOffset);
  const double from = day.sunrise_minutes.value_or(6 * 60) + 30, to = day.sunset_minutes.value_or(18 * 60) - 30;
  sun.SetTime(static_cast<float>(from));
  sun.Show(true);

  using clock = std::chrono::steady_clock;
  std::vector<double> moving, still;
  double minutes = from, step = 5;
  int shadow_draws = 0;
  auto frame = [&](std::vector<double>& into, bool move) {
    const auto t0 = clock::now();
    if (move) {
      if (minutes + step > to || minutes + step < from) step = -step;
      minutes += step;
      sun.SetTime(static_cast<float>(minutes));
    }
    loop.frame(1.0f / 60);  // the panel's update works the study out again
    auto r = gfx->draw(&scene);
    auto img = gfx->read_pixels();
    benchmark::DoNotOptimize(img);
    into.push_back(std::chrono::duration<double, std::milli>(clock::now() - t0).count());
    if (!r || !img) state.SkipWithError("frame failed");
    if (move) shadow_draws = std::max(shadow_draws, gfx->last_frame_stats().shadow_draw_calls);
  };
  frame(moving, true);
  frame(still, false);
  moving.clear(), still.clear();
  for (auto _ : state) {
    frame(moving, true);
    frame(still, false);
  }
  state.counters["moving_ms"] = median(moving);
  state.counters["still_ms"] = median(still);
  state.counters["ratio"] = median(still) > 0 ? median(moving) / median(still) : 0;
  state.counters["shadow_draw_calls"] = shadow_draws;
  state.counters["shade_%"] = 100.0 * sun.shade().share;
  state.SetLabel(gfx->description());
}
BENCHMARK(BM_MovingTheTimeSlider)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);

}  // namespace
