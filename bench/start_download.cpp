// The start screen against the build's data service on 127.0.0.1, from the version query
// to the workspace being asked for, against libcurl fetching the same files one after the
// other on one kept-alive connection (the reference, in the same run):
//
//   cold   an empty cache: the version answer, every folder's manifest and every model
//          bundle the catalogue names (the download phase).  Goal: ratio under 2.
//   warm   every model cached: the version answer and the manifests (the checks).
//          Goal: ratio under 2.
//
// The fixed 0.2 s and 2 s waits before the version query are stepped over with large frames
// and not timed; from there frames follow each other as in `shadeview start`, with the
// frame's real time as its step. `ratio` is the start's median / curl's median.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/catalogue/Config.h"
#include "app/catalogue/Sync.h"
#include "app/catalogue/records.h"
#include "apps/shadeview-service/data_service.h"
#include "apps/shadeview/app.h"
#include "engine/assets/bundle_manager.h"
#include "engine/assets/files.h"
#include "engine/assets/json_records.h"
#include "engine/assets/manifest.h"
#include "engine/assets/packaged.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/platform/permission.h"
#include "engine/platform/screens.h"
#include "engine/time/clock.h"
#include "engine/time/frame_loop.h"
#include "engine/ui/graphic.h"

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

namespace sv::app {
namespace {

void must(const sv::Result<void>& r, const char* what) {
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().message);
}

struct World {
  fs::path root;
  std::unique_ptr<sv::service::DataService> service;
  sv::AppOptions options;
  std::vector<std::string> cold_files, warm_files;  // what each start fetches, in order

  World() {
    root = fs::temp_directory_path() / ("sv-bench-start-" + std::to_string(::getpid()));
    fs::remove_all(root);
    sv::service::Options so;
    so.root = SV_BINARY_DIR "/service";
    so.tls_dir = root / "tls";
    service = std::make_unique<sv::service::DataService>(so);
    must(service->start(), "data service");
    options.service = service->base_url();
    options.ca = service->ca_file();
    options.data = (root / "data").string();
    curl_global_init(CURL_GLOBAL_DEFAULT);
  }
  ~World() {
    service->stop();
    Config::Reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // After a start: the files it fetched, from the catalogue and the manifests it loaded.
  void learn_files() {
    auto menu = sv::read_packaged_text("menu.json");
    if (!menu) throw std::runtime_error(menu.error().message);
    auto root_group = sv::from_json_text<group>(*menu, "menu.json");
    if (!root_group) throw std::runtime_error(root_group.error().message);
    std::vector<item> items;
    collect(*root_group, items);
    auto& manager = sv::BundleManager::instance();
    cold_files = warm_files = {Config::wsUrl()};
    std::set<std::string> seen{Config::wsUrl()};
    std::vector<std::string> bundles;
    for (const item& i : items) {
      if (i.directory.empty() || i.assetBundleName.empty() || i.assetName.empty()) continue;
      auto folder = Config::FolderUrl(i.directory);
      if (!folder) continue;
      const std::string base = sv::BundleManager::base_of(*folder);
      if (seen.insert(sv::manifest_address(*folder)).second) warm_files.push_back(sv::manifest_address(*folder));
      const sv::Manifest* m = manager.manifest(base);
      if (!m) throw std::runtime_error("no manifest for " + *folder);
      std::vector<std::string> names{i.assetBundleName};
      if (auto deps = m->all_dependencies(i.assetBundleName)) names.insert(names.end(), deps->begin(), deps->end());
      for (const std::string& n : names)
        if (auto url = manager.bundle_url(base, n); url && seen.insert(*url).second) bundles.push_back(*url);
    }
    cold_files = warm_files;
    cold_files.insert(cold_files.end(), bundles.begin(), bundles.end());
  }
  static void collect(const group& g, std::vector<item>& out) {
    out.insert(out.end(), g.items.begin(), g.items.end());
    for (const group& s : g.groups) collect(s, out);
  }
};

// Made once and left to the end of the process: the service's threads and the app's
// statics go down with it; only the temporary folder is removed.
World& world() {
  static World* w = [] {
    auto* made = new World;
    static const fs::path root = made->root;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(root, ec);
    });
    return made;
  }();
  return *w;
}

const std::string& status_of(sv::App& app) {
  static const std::string none;
  Sync* sync = app.scene().find_object_of_type<Sync>();
  return sync && sync->infoText ? sync->infoText->text : none;
}

// One start; the seconds from the version query to the workspace being asked for.
double run_start(bool cold, sv::LogCapture& log, bool learn = false) {
  World& w = world();
  if (cold) {
    std::error_code ec;
    fs::remove_all(w.root / "data", ec);
  }
  sv::BundleManager::instance().reset();
  sv::reset_camera_permission();
  log.clear();
  sv::App app(w.options);
  must(app.init(), "init");
  must(app.open_screen(0), "start screen");
  // The frames of the fixed waits run faster than the wall's clock: the start's deadline
  // would fire on their steps alone.
  Config::SetStartDeadline(0);
  // The 2 s wait runs from the frame that writes the catalogue's working copy; the frame
  // that ends it asks for the camera and sends the version query, and the clock starts
  // just before it.
  const fs::path copy = w.root / "data" / "menu.json";
  std::error_code ec;
  fs::remove(copy, ec);
  while (!fs::exists(copy) && sv::clock().time() < 10) app.loop().frame(0.05f);
  const double wait_ends = sv::clock().time_precise() + 2.0;
  while (sv::clock().time_precise() + 0.25 < wait_ends) app.loop().frame(0.25f);
  const float last_step = static_cast<float>(wait_ends - sv::clock().time_precise()) + 1e-4f;
  const auto t0 = steady::now();
  app.loop().frame(last_step);
  auto last = steady::now();
  while (!sv::pending_screen() && steady::now() - t0 < std::chrono::seconds(30)) {
    const auto now = steady::now();
    app.loop().frame(std::max(1e-6f, std::chrono::duration<float>(now - last).count()));
    last = now;
  }
  const double seconds = std::chrono::duration<double>(steady::now() - t0).count();
  if (status_of(app) != "Launching application...")
    throw std::runtime_error("the start ended on \"" + status_of(app) + "\"");
  if (!cold && log.contains(" not cached")) throw std::runtime_error("a warm start downloaded");
  if (cold && !log.contains(" not cached")) throw std::runtime_error("a cold start found models cached");
  sv::BundleManager::instance().sync_cache_now();
  if (learn) w.learn_files();
  return seconds;
}

size_t count_bytes(char*, size_t size, size_t n, void* total) {
  *static_cast<std::size_t*>(total) += size * n;
  return size * n;
}

// The same files with curl, one after the other on one connection (its TLS handshake
// included, as the start makes its own).
double run_curl(const std::vector<std::string>& files, std::size_t& bytes) {
  const auto t0 = steady::now();
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_CAINFO, world().service->ca_file().c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, count_bytes);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &bytes);
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  for (const std::string& url : files) {
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    long status = 0;
    if (curl_easy_perform(c) != CURLE_OK || (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status), status != 200))
      throw std::runtime_error("curl could not fetch " + url);
  }
  curl_easy_cleanup(c);
  return std::chrono::duration<double>(steady::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_StartVsCurl(benchmark::State& state) {
  const bool cold = state.range(0) != 0;
  sv::LogCapture log;
  World& w = world();
  try {
    if (w.cold_files.empty()) {
      run_start(true, log, true);
    }
    if (!cold) run_start(true, log);  // fills the cache
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const std::vector<std::string>& files = cold ? w.cold_files : w.warm_files;
  std::vector<double> start_s, curl_s;
  std::size_t bytes = 0;
  for (auto _ : state) {
    try {
      start_s.push_back(run_start(cold, log));
      bytes = 0;
      curl_s.push_back(run_curl(files, bytes));
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    state.SetIterationTime(start_s.back());
  }
  const double s = median(start_s), c = median(curl_s);
  state.counters["start_ms"] = s * 1e3;
  state.counters["curl_ms"] = c * 1e3;
  state.counters["ratio"] = s / c;
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["KB"] = static_cast<double>(bytes) / 1024.0;
}

BENCHMARK(BM_StartVsCurl)->ArgName("cold")->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace
}  // namespace sv::app
