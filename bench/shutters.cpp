// The older product line's size events on the real models, read from their bundles:
//   one width event on the older-line venetian blind at its largest size (every slat
//   destroyed and instantiated again, the removal at the end of the frame included),
//   one height event on the textile screen that grows its chain by one module, and
//   the 1280 x 720 frame with that blind on the showroom wall, drawn and read back.
// Goals: under 1 ms median for each event, under 16.7 ms for the frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/catalogue/records.h"
#include "app/bundles/model_components.h"
#include "app/colours/register.h"
#include "app/shutters/SetSize.h"
#include "app/shutters/SlatShutter.h"
#include "app/shutters/register.h"
#include "app/workspace/ARController.h"
#include "app/workspace/panel_hooks.h"
#include "bench/showroom_frame.h"
#include "engine/assets/bundle.h"
#include "engine/core/instantiate.h"
#include "engine/core/scene.h"
#include "engine/gfx/gfx.h"
#include "engine/platform/screen.h"
#include "engine/time/frame_loop.h"

namespace sv::app {

namespace {

using namespace sv::app;

std::shared_ptr<sv::Bundle> bundle(const char* name) {
  const std::string path = std::string(SV_BINARY_DIR "/service/v7/data/shutters/Android/") + name;
  auto b = sv::read_bundle_file(path, name);
  if (!b) {
    std::fprintf(stderr, "%s (build the service_bundles target first)\n", b.error().message.c_str());
    std::exit(1);
  }
  return *b;
}

// A scene with a controller whose selected item has the given limits, and one model in it.
struct Stage {
  sv::Scene scene;
  sv::FrameLoop loop{scene};
  std::shared_ptr<sv::Bundle> b;
  ARController* c = nullptr;
  sv::Node* model = nullptr;

  Stage(const char* bundleName, const char* asset, int minW, int maxW, int minH, int maxH) {
    register_shutters_types();
    register_colours_types();
    allow_model_components();
    scene.make_active();
    b = bundle(bundleName);
    c = &scene.create_node("Controller").add_component<ARController>();
    c->set_enabled(false);
    auto it = std::make_shared<item>();
    it->minWidth = minW, it->maxWidth = maxW, it->minHeight = minH, it->maxHeight = maxH;
    c->item = it;
    c->openCloseControll = &scene.create_node("AnimPanel").add_component<OpenCloseAnimControllerHook>();
    model = &sv::instantiate_into(scene, *b->asset(asset));
    loop.frame(1.0f / 60);
  }
};

void BM_VenetianWidthEventAtLargestSize(benchmark::State& state) {
  Stage s("venetian_classic", "ClassicVenetian", 60, 300, 60, 250);
  s.c->SetRAWHeight(1);
  s.c->SetRAWWidth(1);
  s.scene.flush_destroyed();
  float w = 1;
  for (auto _ : state) {
    w = w == 1 ? 0.999f : 1;  // a new width each time: every slat is rebuilt
    s.c->SetRAWWidth(w);
    s.scene.flush_destroyed();
  }
  state.counters["slats"] = s.model->get_component<SlatShutter>()->piece_count();
}
BENCHMARK(BM_VenetianWidthEventAtLargestSize)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_TextileHeightEventGrowingByOneModule(benchmark::State& state) {
  // Limits that reach past the catalogue's, so one step crosses a module: 300 cm hangs 8
  // modules, 320 cm 9.
  Stage s("textile_blind", "TextileBlind", 100, 300, 200, 400);
  auto* size = s.model->get_component<SetSize>();
  for (auto _ : state) {
    state.PauseTiming();
    s.c->SetRAWHeight(0.5f);  // 300 cm: back to 8
    s.scene.flush_destroyed();
    state.ResumeTiming();
    s.c->SetRAWHeight(0.6f);  // 320 cm: 9
  }
  state.counters["modules"] = static_cast<double>(size->textilList.size());
}
BENCHMARK(BM_TextileHeightEventGrowingByOneModule)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_FrameWithTheLargestVenetianBlind(benchmark::State& state) {
  constexpr int kWidth = 1280, kHeight = 720;
  sv::set_screen_size(kWidth, kHeight);
  Stage s("venetian_classic", "ClassicVenetian", 60, 300, 60, 250);
  s.c->SetRAWHeight(1);
  s.c->SetRAWWidth(1);
  s.loop.frame(1.0f / 60);
  // On the back wall, its top at 2.5 m, as the walk places it.
  s.model->transform().set_position({0, 2.5f, 2.5f});
  s.model->transform().set_rotation(sv::quat_from_euler({0, 180, 0}));
  sv::bench::measure_showroom_frame(state, s.scene, kWidth, kHeight, {0, 1.35f, 2.5f});
}
BENCHMARK(BM_FrameWithTheLargestVenetianBlind)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace sv::app
