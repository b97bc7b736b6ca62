// SetColorCategory on the workspace screen as the app loads it, for an item whose frame and
// inner slots both offer every colour ("all"): the nine RAL rows destroy and rebuild all 213
// swatches (copies of the packaged swatch template: image, toggle, Click, caption and mark),
// the nine selectors walk the table, and the inner-texture row checks its item.
// Goal: under 2 ms median for the rebuild. The second case adds the frame that lays the
// rebuilt rows out and draws nothing (headless), for comparison.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "app/catalogue/records.h"
#include "app/workspace/ARController.h"
#include "apps/shadeview/app.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/scene.h"
#include "tests/support/temp_dir.h"

namespace sv::app {

namespace {

namespace fs = std::filesystem;

struct Screen {
  sv::test::TempDir tmp{"sv-bench-colours"};
  std::unique_ptr<sv::App> app;
  ARController* c = nullptr;
  Screen() {
    fs::copy_file(SV_CONTENT_DIR "/menu.json", tmp.path() / "menu.json");
    sv::AppOptions options;
    options.data = tmp.path().string();
    app = std::make_unique<sv::App>(options);
    if (!app->init() || !app->open_screen(1)) std::abort();
    app->frame(1.0f / 60);
    c = ARController::Instance();
    auto it = std::make_shared<item>();
    it->frameColors = {"all"};
    it->innerColors = {"all"};
    c->item = it;
    c->SetMenu(MenuState::AR);
    c->SetStateColor();
    // The sheet open, as after the frame colour button.
    app->scene().find("Canvas/ARMenu/ColorSheets/RalPopup")->set_active(true);
    app->frame(1.0f / 60);
  }
  std::size_t swatches() const {
    std::size_t n = 0;
    for (int g = 1; g <= 9; ++g)
      n += app->scene().find("Canvas/ARMenu/ColorSheets/RalPopup/Viewport/Rows/Row" + std::to_string(g))->child_count();
    return n;
  }
};

void BM_SetColorCategoryRebuildsEveryRow(benchmark::State& state) {
  sv::LogCapture quiet;
  Screen s;
  int category = 1;
  for (auto _ : state) {
    s.c->SetColorCategory(category);
    category = 3 - category;
  }
  if (s.swatches() != 213) state.SkipWithError("the rows did not hold every colour");
  state.counters["swatches"] = static_cast<double>(s.swatches());
}
BENCHMARK(BM_SetColorCategoryRebuildsEveryRow)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_SetColorCategoryAndTheNextFrame(benchmark::State& state) {
  sv::LogCapture quiet;
  Screen s;
  int category = 1;
  for (auto _ : state) {
    s.c->SetColorCategory(category);
    s.app->frame(1.0f / 60);
    category = 3 - category;
  }
}
BENCHMARK(BM_SetColorCategoryAndTheNextFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

}  // namespace sv::app
