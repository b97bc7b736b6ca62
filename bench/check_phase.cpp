// The start screen's check phase: from the data service's version answer to "Launching
// application..." for a catalogue whose 200 models are all cached, against a real data
// service on 127.0.0.1. The fixed 0.2 s and 2 s waits are stepped over with large frames
// and not timed; frames run back to back, so the figure is the phase's own cost. With a
// paced frame loop every check still costs at least one frame (the busy_frames counter):
// each one-shot worker starts on the frame after it is made.
// Goal: under 100 ms.
//
//   bench_check_phase/200/1     200 items in one bundle folder (one manifest request)
//   bench_check_phase/200/200   every item in a folder of its own (200 manifest requests)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/catalogue/Config.h"
#include "app/catalogue/Sync.h"
#include "apps/shadeview-service/data_service.h"
#include "apps/shadeview/app.h"
#include "engine/assets/bundle_manager.h"
#include "engine/assets/download_cache.h"
#include "engine/assets/files.h"
#include "engine/assets/manifest.h"
#include "engine/assets/packaged.h"
#include "engine/assets/sha256.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/platform/permission.h"
#include "engine/platform/screens.h"
#include "engine/time/clock.h"
#include "engine/time/frame_loop.h"
#include "engine/ui/graphic.h"

namespace fs = std::filesystem;

namespace sv::app {

namespace {

void must(const sv::Result<void>& r, const char* what) {
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().message);
}

// A served folder with `folders` bundle folders holding `items` small bundles between them,
// a packaged catalogue naming them, and a data folder whose cache already holds them all.
struct World {
  fs::path root;
  std::unique_ptr<sv::service::DataService> service;
  sv::AppOptions options;

  World(int items, int folders) {
    root = fs::temp_directory_path() /
           ("sv-bench-check-" + std::to_string(::getpid()) + "-" + std::to_string(items) + "-" + std::to_string(folders));
    fs::remove_all(root);
    const fs::path served = root / "service";
    must(sv::write_file_atomic(served / "v7/index.json", std::string("{\"version\": 3}\n")), "version answer");

    std::map<std::string, sv::Manifest> manifests;
    std::map<std::string, std::string> bytes_of;  // "<folder>/<bundle>" -> bytes
    std::string catalogue = "{\"name\": \"Products\", \"groups\": [";
    constexpr int kGroups = 10;  // the items spread over groups, as a real catalogue is
    for (int g = 0; g < kGroups; ++g) {
      catalogue += std::string(g ? "," : "") + "{\"name\": \"Group " + std::to_string(g) + "\", \"items\": [";
      bool first = true;
      for (int i = g; i < items; i += kGroups) {
        // Appended rather than "f" + ...: GCC 12 warns falsely (-Wrestrict) on the latter.
        std::string folder = "f", bundle = "product_";
        folder += std::to_string(i % folders);
        bundle += std::to_string(i);
        const std::string bytes = "bundle " + bundle + " of " + folder;
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        must(manifests[folder].add(bundle, {sv::content_hash({data, bytes.size()}), bytes.size(), {}}), "manifest");
        must(sv::write_file_atomic(served / "v7/data" / folder / "Android" / bundle, bytes), "bundle");
        bytes_of[folder + "/" + bundle] = bytes;
        catalogue += std::string(first ? "" : ",") + "{\"name\": \"Item " + std::to_string(i) +
                     "\", \"directory\": \"" + folder + "\", \"assetBundleName\": \"" + bundle +
                     "\", \"assetName\": \"Model\", \"alignment\": \"vertical\", \"width\": true, \"height\": true,"
                     " \"minWidth\": 50, \"maxWidth\": 300, \"minHeight\": 50, \"maxHeight\": 250}";
        first = false;
      }
      catalogue += "]}";
    }
    catalogue += "]}";
    for (auto& [folder, m] : manifests) must(m.save(sv::manifest_path(served / "v7/data" / folder)), "manifest");

    const fs::path content = root / "content";
    fs::copy(SV_CONTENT_DIR, content, fs::copy_options::recursive);
    must(sv::write_file_atomic(content / "menu.json", catalogue), "catalogue");
    sv::set_content_root(content);

    sv::service::Options so;
    so.root = served;
    so.tls_dir = root / "tls";
    service = std::make_unique<sv::service::DataService>(so);
    must(service->start(), "data service");

    options.service = service->base_url();
    options.ca = service->ca_file();
    options.data = (root / "data").string();
    // Every model already in the cache, at the addresses the app will ask for.
    sv::DownloadCache cache(root / "data" / "download-cache");
    for (const auto& [key, bytes] : bytes_of) {
      const auto slash = key.find('/');
      const std::string address = sv::bundle_address(service->base_url() + "v7/data/" + key.substr(0, slash) + "/",
                                                     key.substr(slash + 1));
      const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
      auto stored = cache.store(address, sv::content_hash({data, bytes.size()}), {data, bytes.size()});
      if (!stored) throw std::runtime_error(stored.error().message);
    }
  }
  ~World() {
    service->stop();
    sv::set_content_root({});
    Config::Reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

const std::string& status_of(sv::App& app) {
  static const std::string none;
  Sync* sync = app.scene().find_object_of_type<Sync>();
  return sync && sync->infoText ? sync->infoText->text : none;
}

void BM_CheckPhase(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const int folders = static_cast<int>(state.range(1));
  World world(items, folders);
  sv::LogCapture log;  // the lines are made as in the app, but not printed
  using clock = std::chrono::steady_clock;
  long frames_total = 0, busy_frames = 0;

  for (auto _ : state) {
    sv::BundleManager::instance().reset();
    sv::reset_camera_permission();
    log.clear();
    sv::App app(world.options);
    must(app.init(), "init");
    must(app.open_screen(0), "start screen");
    // Frames here run back to back with a fixed step, so the clock's real time runs far
    // ahead of the wall's: the start's deadline would fire on the step count alone.
    sv::app::Config::SetStartDeadline(0);

    // The fixed waits in large steps, then small ones (real time advances with each frame
    // and bounds the version query) until the answer has been handled.
    while (sv::clock().time() < 2.3f) app.loop().frame(0.25f);
    clock::time_point t0{};
    for (int i = 0; i < 1000000 && status_of(app).empty(); ++i) {
      t0 = clock::now();
      app.loop().frame(0.0001f);
      if (status_of(app).empty()) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    if (status_of(app).empty()) {
      state.SkipWithError("no version answer");
      break;
    }
    // From the answer on, frames back to back until the workspace is asked for.
    long frames = 0;
    while (!sv::pending_screen() && frames < 10000000) {
      const std::size_t logged = log.text().size();
      app.loop().frame(1.0f / 60);
      ++frames;
      if (log.text().size() != logged) ++busy_frames;  // frames that got a check further
    }
    const clock::time_point t1 = clock::now();
    if (status_of(app) != "Launching application...") {
      state.SkipWithError(("ended on \"" + status_of(app) + "\"").c_str());
      break;
    }
    if (log.contains(" not cached")) {
      state.SkipWithError("a model was not cached");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    frames_total += frames + 1;
  }
  // All frames run (most of them spin while a manifest request is on the wire), and the
  // frames in which a check moved on: the least a paced frame loop needs.
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames_total), benchmark::Counter::kAvgIterations);
  state.counters["busy_frames"] =
      benchmark::Counter(static_cast<double>(busy_frames), benchmark::Counter::kAvgIterations);
  state.counters["items"] = items;
}

BENCHMARK(BM_CheckPhase)->Args({200, 1})->Args({200, 200})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

}  // namespace sv::app
