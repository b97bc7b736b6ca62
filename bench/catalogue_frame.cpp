// Every catalogue product at its largest size, one benchmark each: the app against a data
// service on loopback, the product picked, placed, painted, closed and opened as the demo's
// walk does it, then both size sliders at their ends; the view is the walk's picture of it.
// At 1280 x 720 with the key light's shadows and 4x multisampling, frames with the product
// and of the empty room alternate in one run (both see the same machine), the interface
// hidden. Counters: the product's draws (its frame's less the empty room's) and the
// product / empty room ratio of the medians. Goals on the CPU rasteriser: under 20 draws and
// a ratio under 1.5 for every product.
#include <benchmark/benchmark.h>


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/catalogue/records.h"
#include "app/workspace/ARController.h"
#include "app/workspace/categorie.h"
#include "bench/app_on_service.h"
#include "apps/shadeview/app.h"
#include "apps/shadeview/catalogue_tour.h"
#include "apps/shadeview/script.h"
#include "engine/ar/simulated_tracking.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/scene.h"
#include "engine/gfx/gfx.h"
#include "engine/gfx/image_compare.h"
#include "engine/gfx/png.h"
#include "engine/ui/widgets.h"

namespace {

constexpr const char* kWidthSlider = "Canvas/ARMenu/SizePanel/WidthSlider/Slider";
constexpr const char* kHeightSlider = "Canvas/ARMenu/SizePanel/HeightSlider/Slider";

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool shown(const sv::Node* n) { return n && n->active_in_hierarchy(); }

// The app in the workspace, the catalogue's products and one drawing backend, for all cases.
struct Walk {
  sv::bench::AppOnService base{"sv-bench-catalogue"};  // first in, last out: the app outlives the rest
  sv::App* app = nullptr;
  std::ostringstream out;
  std::unique_ptr<sv::ScriptRunner> runner;
  std::unique_ptr<sv::GfxBackend> gfx;
  sv::app::group root;
  std::vector<sv::TourStop> stops;
  sv::Scene empty;

  bool start() {
    if (const std::string why = base.start(); !why.empty()) return fail(why);
    app = base.app.get();
    runner = std::make_unique<sv::ScriptRunner>(*app, out);
    if (runner->run_text("frames 2") != 0) return fail(out.str());
    sv::app::ARController* c = sv::app::ARController::Instance();
    if (!c || c->catalogues().empty()) return fail("the workspace has no catalogue");
    root = *c->catalogues().back();
    stops = sv::tour_stops(root);
    auto g = sv::GfxBackend::create(sv::GfxOptions{});
    if (!g) return fail(g.error().message);
    gfx = std::move(*g);
    gfx->set_room(app->tracking().room());
    gfx->set_camera(&app->tracking().camera());
    return true;
  }
  bool fail(const std::string& why) {
    std::fprintf(stderr, "catalogue walk: %s (build the service_bundles target first)\n", why.c_str());
    return false;
  }
  ~Walk() {
    runner.reset();
    gfx.reset();
  }

  // The product shown as the walk shows it, then at the far end of both sliders.
  bool show(const sv::TourStop& stop) {
    std::ostringstream log;
    if (auto r = sv::tour_to_top(*app, *runner, root.name, log); !r) return fail(r.error().message);
    if (auto r = sv::tour_product(*app, *runner, stop, log); !r) return fail(r.error().message);
    sv::app::ARController* c = sv::app::ARController::Instance();
    c->SetStateSize();
    if (runner->run_text("frames 2") != 0) return fail(out.str());
    for (const char* path : {kWidthSlider, kHeightSlider}) {
      sv::Node* n = app->scene().find(path);
      if (!shown(n)) continue;
      const float top = n->get_component<sv::ui::Slider>()->max_value();
      if (runner->run_text(std::string("slide ") + path + " " + std::to_string(top)) != 0) return fail(out.str());
    }
    return runner->run_text("wait 0.5") == 0 || fail(out.str());
  }
};

// Made in main and gone before it returns: the app must end while the engine's registries
// it uses still stand.
std::unique_ptr<Walk> the_walk;
Walk& walk() { return *the_walk; }

void product_frame(benchmark::State& state, std::size_t index) {
  Walk& w = walk();
  if (!w.show(w.stops[index])) {
    state.SkipWithError("product not shown");
    return;
  }
  sv::Scene& scene = w.app->scene();
  sv::Node* canvas = scene.find("Canvas");
  if (canvas) canvas->set_active(false);
  using clock = std::chrono::steady_clock;
  std::vector<double> product, room;
  double triangles = 0;
  int draws = 0, room_draws = 0, renderers = 0, shadow_draws = 0, uploads = 0;
  auto one = [&](sv::Scene& s, std::vector<double>& into, int& calls) {
    const auto t0 = clock::now();
    auto r = w.gfx->draw(&s);
    auto img = w.gfx->read_pixels();
    benchmark::DoNotOptimize(img);
    into.push_back(std::chrono::duration<double, std::milli>(clock::now() - t0).count());
    calls = w.gfx->last_frame_stats().draw_calls;
    if (&s != &w.empty) triangles = static_cast<double>(w.gfx->last_frame_stats().triangles);
    if (!r || !img) state.SkipWithError("frame failed");
  };
  one(scene, product, draws);
  one(w.empty, room, room_draws);
  product.clear(), room.clear();
  for (auto _ : state) {
    one(scene, product, draws);
    renderers = w.gfx->last_frame_stats().renderers;
    shadow_draws += w.gfx->last_frame_stats().shadow_draw_calls;
    uploads += w.gfx->last_frame_stats().mesh_uploads + w.gfx->last_frame_stats().texture_uploads;
    one(w.empty, room, room_draws);
  }
  // SV_BENCH_PNG=DIR keeps each product's frame, to look at; SV_BENCH_REFERENCE=DIR compares
  // it with the one kept there by an earlier build (pixels off by more than 2 in a channel).
  const char* keep = std::getenv("SV_BENCH_PNG");
  const char* reference = std::getenv("SV_BENCH_REFERENCE");
  if (keep || reference) {
    one(scene, product, draws);
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "/catalogue_%02zu_", index + 1);
    const std::string name = prefix + w.stops[index].item->assetName + ".png";
    if (auto img = w.gfx->read_pixels()) {
      if (keep) (void)sv::write_png(keep + name, *img);
      if (reference)
        if (auto before = sv::read_png(reference + name)) {
          const sv::ImageDiff d = sv::compare_images(*img, *before, 2);
          state.counters["changed_pixels"] = static_cast<double>(d.differing_pixels);
          state.counters["largest_change"] = d.max_channel_difference;
        }
    }
  }
  if (canvas) canvas->set_active(true);
  state.counters["product_ms"] = median(product);
  state.counters["room_ms"] = median(room);
  state.counters["ratio"] = median(room) > 0 ? median(product) / median(room) : 0;
  state.counters["draws"] = draws - room_draws;
  state.counters["renderers"] = renderers;
  state.counters["triangles"] = triangles;
  // Work that a still product should not cause again each frame.
  state.counters["shadow_draws_per_frame"] = benchmark::Counter(shadow_draws, benchmark::Counter::kAvgIterations);
  state.counters["uploads_per_frame"] = benchmark::Counter(uploads, benchmark::Counter::kAvgIterations);
  state.SetLabel(w.stops[index].item->assetName);
}

}  // namespace

int main(int argc, char** argv) {
  sv::set_log_sink([](sv::LogLevel, std::string_view) {});  // the workspace logs every step
  benchmark::Initialize(&argc, argv);
  the_walk = std::make_unique<Walk>();
  if (!walk().start()) return 1;
  for (std::size_t i = 0; i < walk().stops.size(); ++i) {
    const sv::app::item& it = *walk().stops[i].item;
    benchmark::RegisterBenchmark(("BM_ProductFrame/" + it.assetName).c_str(),
                                 [i](benchmark::State& s) { product_frame(s, i); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(20);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  the_walk.reset();
  return 0;
}
