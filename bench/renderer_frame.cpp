// The renderer at its heaviest: 1280 x 720, the arm awning from its bundle at its widest (6 m,
// the longest arms, four arms) on the showroom wall, lit by the room's environment, the key
// light's shadow map and the shadow catcher on, 4x multisampled; drawn and read back. Frames
// with the product and of the empty room alternate in one run (both see the same machine),
// and the medians give the frame time and the product / empty room ratio. The other cases
// take one feature away each, to show what it costs. Goals on the CPU rasteriser: under
// 16.7 ms a frame, ratio under 1.3. work_ratio is the same ratio of processor time (all
// threads), steadier than the wall clock on a busy machine. With 4 samples llvmpipe tests
// depth per sample but shades every block it rasterises, passed or not, so a product's
// pixels cost its own shading on top of the room's behind it: the ratio follows the share of
// the picture the product covers (the widest awning: about 40 %).
//
// BM_PrefilterEnvironment: the image-based light worked out at start (irradiance terms and
// the prefiltered cube) for the studio and for the showroom. Goal: under 200 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/arm_awning_scene.h"
#include "bench/showroom_frame.h"
#include "engine/ar/simulated_tracking.h"
#include "engine/assets/bundle.h"
#include "engine/core/instantiate.h"
#include "engine/core/scene.h"
#include "engine/gfx/environment.h"
#include "engine/gfx/gfx.h"
#include "engine/gfx/png.h"
#include "engine/platform/screen.h"
#include "engine/time/frame_loop.h"

namespace {

using namespace sv::app;
constexpr int kWidth = 1280, kHeight = 720;

double process_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Case {
  int samples;
  bool shadows;
};

void frame_ratio(benchmark::State& state, Case k) {
  sv::set_screen_size(kWidth, kHeight);
  sv::Scene scene, empty;
  sv::FrameLoop loop{scene};
  scene.make_active();
  if (!sv::bench::place_widest_arm_awning(scene, loop)) {
    state.SkipWithError("no arm awning bundle");
    return;
  }
  sv::GfxOptions o;
  o.samples = k.samples;
  sv::bench::ShowroomView view = sv::bench::showroom_view(state, kWidth, kHeight, {0, 1.6f, 2.0f}, o);
  if (!view) return;
  auto& gfx = view.gfx;
  sv::Lighting light;
  light.shadows = k.shadows;
  gfx->set_lighting(light);
  using clock = std::chrono::steady_clock;
  std::vector<double> product, room;
  int draws = 0, shadow_draws = 0;
  std::size_t triangles = 0, room_triangles = 0;
  // Besides the wall clock, the work: the processor time of every thread (the rasteriser's
  // too), which other programs on the machine do not lengthen.
  std::vector<double> product_work, room_work;
  auto one = [&](sv::Scene& s, std::vector<double>& into, std::vector<double>* work = nullptr) {
    const double w0 = process_ms();
    const auto t0 = clock::now();
    auto r = gfx->draw(&s);
    auto img = gfx->read_pixels();
    benchmark::DoNotOptimize(img);
    into.push_back(std::chrono::duration<double, std::milli>(clock::now() - t0).count());
    if (work) work->push_back(process_ms() - w0);
    if (!r || !img) state.SkipWithError("frame failed");
  };
  one(scene, product);
  one(empty, room);
  product.clear(), room.clear();
  for (auto _ : state) {
    one(scene, product, &product_work);
    draws = gfx->last_frame_stats().draw_calls;
    triangles = gfx->last_frame_stats().triangles;
    shadow_draws = std::max(shadow_draws, gfx->last_frame_stats().shadow_draw_calls);
    one(empty, room, &room_work);
    room_triangles = gfx->last_frame_stats().triangles;
  }
  // SV_BENCH_PNG=DIR keeps the last product frame, to look at.
  if (const char* dir = std::getenv("SV_BENCH_PNG")) {
    one(scene, product);
    if (auto img = gfx->read_pixels())
      (void)sv::write_png(std::string(dir) + "/renderer_frame_" + std::to_string(k.samples) + (k.shadows ? "_shadows" : "") + ".png", *img);
  }
  state.counters["product_ms"] = median(product);
  state.counters["room_ms"] = median(room);
  state.counters["ratio"] = median(room) > 0 ? median(product) / median(room) : 0;
  state.counters["work_ratio"] = median(room_work) > 0 ? median(product_work) / median(room_work) : 0;
  state.counters["product_work_ms"] = median(product_work);
  state.counters["draw_calls"] = draws;
  state.counters["shadow_draw_calls"] = shadow_draws;
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["room_triangles"] = static_cast<double>(room_triangles);
  state.SetLabel(gfx->description());
}

void BM_FrameWithShadowsAndMsaa(benchmark::State& s) { frame_ratio(s, {4, true}); }
void BM_FrameWithShadowsNoMsaa(benchmark::State& s) { frame_ratio(s, {1, true}); }
void BM_FrameWithMsaaNoShadows(benchmark::State& s) { frame_ratio(s, {4, false}); }
BENCHMARK(BM_FrameWithShadowsAndMsaa)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);
BENCHMARK(BM_FrameWithShadowsNoMsaa)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);
BENCHMARK(BM_FrameWithMsaaNoShadows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);

void BM_PrefilterEnvironment(benchmark::State& state) {
  auto room = sv::load_room_file(SV_CONTENT_DIR "/rooms/showroom.json");
  if (!room) {
    state.SkipWithError("no showroom");
    return;
  }
  const bool studio = state.range(0) == 0;
  const sv::gfx_detail::Environment env =
      studio ? sv::gfx_detail::Environment(sv::gfx_detail::studio_environment) : sv::gfx_detail::room_environment(*room);
  for (auto _ : state) benchmark::DoNotOptimize(sv::gfx_detail::prefilter_environment(env));
  state.SetLabel(studio ? "studio" : "showroom");
}
BENCHMARK(BM_PrefilterEnvironment)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
