// The desktop's side of the web build's frame time (tools/web/measure.sh puts the two side by
// side): the app against a data service on loopback runs content/scripts/largest_awning.txt
// (the arm awning at its widest and longest, seen from its catalogue picture's camera), then
// one benchmark iteration is one frame of the script's, drawn by the headless backend and read
// back whole, as the page's sv_page_time_frames does it on the canvas. 1280 x 720.
#include <benchmark/benchmark.h>


#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "bench/app_on_service.h"
#include "apps/shadeview/app.h"
#include "apps/shadeview/commands.h"
#include "apps/shadeview/script.h"
#include "engine/gfx/gfx.h"
#include "engine/platform/capture.h"

namespace {


struct Showroom {
  sv::bench::AppOnService base{"sv-bench-largest"};  // first in, last out: the app outlives the rest
  sv::App* app = nullptr;
  std::ostringstream out;
  std::unique_ptr<sv::ScriptRunner> runner;
  std::unique_ptr<sv::GfxBackend> gfx;

  bool start() {
    if (const std::string why = base.start(); !why.empty()) return fail(why);
    app = base.app.get();
    auto g = sv::make_backend(*app, sv::GfxMode::headless);
    if (!g) return fail(g.error().message);
    gfx = std::move(*g);
    runner = std::make_unique<sv::ScriptRunner>(*app, out);
    std::ifstream in(SV_CONTENT_DIR "/scripts/largest_awning.txt");
    std::stringstream script;
    script << in.rdbuf();
    if (runner->run_text(script.str(), "largest_awning.txt") != 0) return fail(out.str());
    return true;
  }
  bool fail(const std::string& why) {
    std::fprintf(stderr, "largest product: %s (build the service_bundles target first)\n", why.c_str());
    return false;
  }
  ~Showroom() {
    runner.reset();
    gfx.reset();
  }
};

void BM_LargestProductFrame(benchmark::State& state) {
  Showroom room;
  if (!room.start()) {
    state.SkipWithError("the showroom did not start");
    return;
  }
  for (auto _ : state) {
    if (auto r = room.runner->run_line("frames 1"); !r) {
      state.SkipWithError(r.error().message.c_str());
      return;
    }
    auto image = sv::capture_screen();
    if (!image) {
      state.SkipWithError(image.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(image->pixels.data());
  }
}
BENCHMARK(BM_LargestProductFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
