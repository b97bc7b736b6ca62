// The start screen end to end: the app (in-process, and once as the real `shadeview start`)
// against a real data service on 127.0.0.1, serving a copy of the built service folder with
// three product folders, trusted through its local CA. Data folder and content root are
// temporary, so every test begins as a fresh install.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/catalogue/Config.h"
#include "app/catalogue/Sync.h"
#include "apps/shadeview-service/data_service.h"
#include "apps/shadeview-service/local_ca.h"
#include "apps/shadeview/app.h"
#include "engine/assets/bundle_manager.h"
#include "engine/assets/data_folder.h"
#include "engine/assets/download_cache.h"
#include "engine/assets/manifest.h"
#include "engine/assets/packaged.h"
#include "engine/assets/settings.h"
#include "engine/assets/sha256.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/platform/permission.h"
#include "engine/platform/screens.h"
#include "engine/time/frame_loop.h"
#include "engine/ui/graphic.h"

namespace fs = std::filesystem;

namespace sv::app {

namespace {

constexpr const char* kDatabaseNotFound = "Database not found!\n Restart the application";
constexpr const char* kDownloadError = "Error while downloading! Try again later!";
constexpr const char* kLaunching = "Launching application...";
constexpr int kServiceVersion = 7;

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_bytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out) << "cannot write " << p;
}

std::string hash_of_bytes(const std::string& bytes) {
  return sv::content_hash({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// The same model with other bytes: the GLB's JSON chunk gets four more padding blanks
// (allowed by the format), so the bundle still loads but its hash changes.
std::string repadded_glb(const std::string& glb) {
  auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, glb.data() + at, 4);
    return v;
  };
  auto put = [](std::string& s, std::size_t at, std::uint32_t v) { std::memcpy(s.data() + at, &v, 4); };
  if (glb.size() < 20 || glb.compare(0, 4, "glTF") != 0 || u32(16) != 0x4E4F534Au) return {};
  const std::uint32_t json_length = u32(12);
  std::string out = glb;
  out.insert(20 + json_length, "    ");
  put(out, 8, u32(8) + 4);
  put(out, 12, json_length + 4);
  return out;
}

// Log lines from every thread (the data service logs its requests from its own), kept
// apart: the app's lines and the service's "GET <path> <status>" lines. The state is shared
// with the sink, so a server thread still holding a copy of the sink never touches a dead
// recorder.
class Recorder {
 public:
  Recorder() : state_(std::make_shared<State>()) {
    previous_ = sv::set_log_sink([state = state_](sv::LogLevel, std::string_view line) {
      std::lock_guard lock(state->mutex);
      constexpr std::string_view kService = "data service: ";
      if (line.starts_with(kService)) state->requests.emplace_back(line.substr(kService.size()));
      else state->lines.emplace_back(line);
    });
  }
  ~Recorder() { sv::set_log_sink(std::move(previous_)); }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
  }
  // The service logs a request after its response went out; a short pause lets the last
  // of them land.
  std::vector<std::string> requests() const {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard lock(state_->mutex);
    return state_->requests;
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::string> lines, requests;
  };
  std::shared_ptr<State> state_;
  sv::LogSink previous_;
};

// What one start of the app showed.
struct StartRun {
  std::vector<std::string> statuses;  // every status text, as it changed
  std::vector<std::string> log;       // the app's log lines, in order
  std::vector<std::string> requests;  // the service's request lines
  bool workspace = false;             // the workspace screen is open
  std::string screen_error;

  const std::string& status() const {
    static const std::string none;
    return statuses.empty() ? none : statuses.back();
  }
  bool logged(std::string_view line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
  bool logged_containing(std::string_view part) const {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  int requests_for(std::string_view path_part) const {
    return static_cast<int>(std::count_if(requests.begin(), requests.end(), [&](const std::string& r) {
      return r.find(path_part) != std::string::npos;
    }));
  }
};

// The given lines appear in `log` in this order (others may come between).
::testing::AssertionResult in_order(const std::vector<std::string>& log, const std::vector<std::string>& expected) {
  auto at = log.begin();
  for (const auto& e : expected) {
    at = std::find(at, log.end(), e);
    if (at == log.end()) {
      std::string all;
      for (const auto& l : log) all += "  " + l + "\n";
      return ::testing::AssertionFailure() << "\"" << e << "\" missing or out of order in the log:\n" << all;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

class StartE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "sv-e2e-start-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    service_root_ = root_ / "service";
    data_ = root_ / "data";
    content_ = root_ / "content";

    const fs::path built = SV_BINARY_DIR "/service";
    ASSERT_TRUE(fs::exists(built / "v7/data/samples/Android/Android")) << "the build writes the sample bundles";
    fs::copy(built, service_root_, fs::copy_options::recursive);
    write_bytes(service_root_ / "v7/index.json", "{\"version\": " + std::to_string(kServiceVersion) + "}\n");
    // Three product folders, each the sample's bundle with its dependency.
    for (const char* folder : {"a", "b", "c"})
      fs::copy(service_root_ / "v7/data/samples", service_root_ / "v7/data" / folder, fs::copy_options::recursive);

    fs::copy(SV_CONTENT_DIR, content_, fs::copy_options::recursive);
    PackageCatalogue(kThreeItems);
    sv::set_content_root(content_);

    sv::service::Options o;
    o.root = service_root_;
    o.tls_dir = root_ / "tls";
    o.log_requests = true;
    service_ = std::make_unique<sv::service::DataService>(o);
    auto started = service_->start();
    ASSERT_TRUE(started) << started.error().message;
    ca_ = service_->ca_file();
  }

  void TearDown() override {
    if (service_) service_->stop();
    sv::BundleManager::instance().reset();
    Config::Reset();
    sv::set_content_root({});
    sv::set_data_folder({});
    sv::reset_camera_permission();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Root items come before a subgroup's, so the walk is Alpha, Bravo, Charlie.
  static constexpr const char* kThreeItems = R"({
    "name": "Products",
    "groups": [{"name": "Blinds", "items": [
      {"name": "Bravo", "directory": "b", "assetBundleName": "framed_product", "assetName": "FramedProduct",
       "alignment": "vertical", "width": true, "height": true,
       "minWidth": 60, "maxWidth": 300, "minHeight": 80, "maxHeight": 250, "frameColors": ["RAL9016"]},
      {"name": "Charlie", "directory": "c", "assetBundleName": "framed_product", "assetName": "FramedProduct",
       "alignment": "vertical", "width": true, "height": true,
       "minWidth": 60, "maxWidth": 300, "minHeight": 80, "maxHeight": 250, "frameColors": ["RAL9016"]}]}],
    "items": [
      {"name": "Alpha", "directory": "a", "assetBundleName": "framed_product", "assetName": "FramedProduct",
       "alignment": "vertical", "width": true, "height": true,
       "minWidth": 60, "maxWidth": 300, "minHeight": 80, "maxHeight": 250, "frameColors": ["RAL9016"]}]
  })";

  void PackageCatalogue(const std::string& json) { write_bytes(content_ / "menu.json", json); }

  sv::AppOptions Options(const std::string& ca) const {
    sv::AppOptions o;
    o.service = stopped_service_url_.empty() ? service_->base_url() : stopped_service_url_;
    o.ca = ca;
    o.data = data_.string();
    return o;
  }

  // One start of the app, as a fresh process would do it: frames of 20 ms of game and real
  // time until the workspace opens or an end state has held for a while. `on_frame` runs
  // after every frame and may stop the run (the app is then destroyed, i.e. it quits).
  StartRun Start(const std::function<bool(sv::App&, const StartRun&)>& on_frame = nullptr,
                 std::string ca = "") {
    // A new process starts with an empty bundle manager and the camera not asked yet.
    sv::BundleManager::instance().reset();
    sv::reset_camera_permission();
    StartRun run;
    Recorder recorder;  // outlives the app, which logs while it shuts down
    {
      sv::App app(Options(ca.empty() ? ca_ : ca));
      auto ok = app.init();
      EXPECT_TRUE(ok) << ok.error().message;
      if (!ok) return run;
      auto opened = app.open_screen(0);
      EXPECT_TRUE(opened) << opened.error().message;
      if (!opened) return run;

      int end_frames = -1;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (std::chrono::steady_clock::now() < deadline) {
        // As App::frame, with the status read before a screen change tears the start screen down.
        app.loop().frame(0.02f);
        if (Sync* sync = app.scene().find_object_of_type<Sync>(); sync && sync->infoText) {
          const std::string& text = sync->infoText->text;
          if (!text.empty() && text != run.status()) run.statuses.push_back(text);
        }
        if (sv::pending_screen())
          if (auto r = sv::perform_pending_screen(); !r) run.screen_error = r.error().message;
        if (app.screen() == 1) {
          run.workspace = true;
          break;
        }
        if (on_frame && on_frame(app, run)) break;
        // An end state must hold: it is where the app stays until restarted.
        if (run.status() == kDatabaseNotFound || run.status() == kDownloadError) {
          if (end_frames < 0) end_frames = 0;
          if (++end_frames > 150) break;
        } else if (end_frames >= 0) {
          ADD_FAILURE() << "left the end state for \"" << run.status() << "\"";
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    run.log = recorder.lines();
    run.requests = recorder.requests();
    return run;
  }

  std::string FolderUrl(const std::string& folder) const { return service_->base_url() + "v7/data/" + folder + "/"; }

  // Whether the data folder's cache holds the bundle with the hash the service lists now.
  // `as` is the folder as it appears in the address, when that differs (encoded).
  bool Cached(const std::string& folder, const std::string& bundle, const std::string& as = "") const {
    auto manifest = sv::Manifest::load(service_root_ / "v7/data" / folder / "Android/Android");
    EXPECT_TRUE(manifest) << manifest.error().message;
    if (!manifest) return false;
    auto hash = manifest->hash_of(bundle);
    EXPECT_TRUE(hash) << hash.error().message;
    return hash && Cache().is_cached(sv::bundle_address(FolderUrl(as.empty() ? folder : as), bundle), *hash);
  }
  sv::DownloadCache Cache() const { return sv::DownloadCache(data_ / "download-cache"); }

  // The stored data version, read from the settings file as the next start will.
  int StoredVersion() const {
    sv::SettingsStore store(data_ / "settings.json");
    return store.get_int("VERSION", 0);
  }

  // Everything in the data folder is a finished file: the settings, the working copy, the
  // manifests kept for a start without the service (whole ones), and cache entries whose
  // bytes match the hash they are filed under. A ".part" or any other
  // leftover of an interrupted write fails.
  void ExpectOnlyFinishedFiles() const {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(data_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_directory()) continue;
      const fs::path rel = fs::relative(it->path(), data_);
      const std::string name = rel.filename().string();
      if (rel == "settings.json" || rel == "menu.json" || rel == sv::DataFolderLock::kLockFile) continue;
      if (*rel.begin() == "download-cache" && std::distance(rel.begin(), rel.end()) == 3) {
        if (name == "address") continue;
        if (name == "note-manifest") {
          auto kept = sv::Manifest::load(it->path());
          EXPECT_TRUE(kept) << rel << ": " << kept.error().message;
          continue;
        }
        if (sv::is_content_hash(name)) {
          auto actual = sv::content_hash_of_file(it->path());
          ASSERT_TRUE(actual) << actual.error().message;
          EXPECT_EQ(*actual, name) << "cache entry " << rel << " holds other bytes than its hash says";
          continue;
        }
      }
      ADD_FAILURE() << "leftover file in the data folder: " << rel;
    }
  }

  int CacheEntries() const {
    int n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(data_ / "download-cache", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (sv::is_content_hash(it->path().filename().string())) ++n;
    return n;
  }

  fs::path root_, service_root_, data_, content_;
  std::string ca_;
  std::unique_ptr<sv::service::DataService> service_;
  std::string stopped_service_url_;  // where the service was before a test stopped it
};

TEST_F(StartE2E, ThreeMissingModelsAreDownloadedOneAtATimeThenTheWorkspaceOpens) {
  StartRun run = Start();
  EXPECT_TRUE(run.workspace) << run.screen_error;
  // The stored version (none) differs from the service's, so the version step ends on
  // "Downloading database..."; the queue then shrinks with every download.
  EXPECT_EQ(run.statuses, (std::vector<std::string>{"Downloading database...", "Loading models: 3", "Loading models: 2",
                                                    "Loading models: 1", kLaunching}));
  EXPECT_TRUE(in_order(run.log, {"Version info download finished: " + service_->base_url() + "v7/",
                                 std::to_string(kServiceVersion),
                                 "Version update required from 0  to " + std::to_string(kServiceVersion) + "!",
                                 // Every model is checked before the first download starts.
                                 "Check cache: Alpha", "Alpha not cached", "Add tp download queue: Alpha",
                                 "Check cache: Bravo", "Bravo not cached", "Add tp download queue: Bravo",
                                 "Check cache: Charlie", "Charlie not cached", "Add tp download queue: Charlie",
                                 "Download finished"}));
  EXPECT_EQ(std::count_if(run.log.begin(), run.log.end(),
                          [](const std::string& l) { return l.starts_with("FramedProduct was loaded successfully in "); }),
            3);
  EXPECT_EQ(StoredVersion(), kServiceVersion);
  for (const char* folder : {"a", "b", "c"}) {
    EXPECT_TRUE(Cached(folder, "framed_product")) << folder;
    EXPECT_TRUE(Cached(folder, "common")) << folder;  // the dependency came along
    EXPECT_EQ(run.requests_for(std::string("/v7/data/") + folder + "/Android/framed_product 200"), 1) << folder;
  }
  ExpectOnlyFinishedFiles();
}

TEST_F(StartE2E, ASecondStartFindsEveryModelCachedAndDownloadsNothing) {
  ASSERT_TRUE(Start().workspace);
  StartRun again = Start();
  EXPECT_TRUE(again.workspace) << again.screen_error;
  // The stored version is current: "Available version: " stays up during the checks.
  EXPECT_EQ(again.statuses,
            (std::vector<std::string>{"Available version: " + std::to_string(kServiceVersion), kLaunching}));
  EXPECT_TRUE(in_order(again.log, {"Check cache: Alpha", "Alpha cached", "Check cache: Bravo", "Bravo cached",
                                   "Check cache: Charlie", "Charlie cached", "Download finished"}));
  EXPECT_FALSE(again.logged_containing(" not cached"));
  EXPECT_FALSE(again.logged_containing("Add tp download queue"));
  EXPECT_FALSE(again.logged_containing("Version update required"));
  EXPECT_EQ(StoredVersion(), kServiceVersion);
  // Only the version and the three manifests went over the wire.
  for (const char* folder : {"a", "b", "c"}) {
    EXPECT_EQ(again.requests_for(std::string("/v7/data/") + folder + "/Android/Android 200"), 1) << folder;
    EXPECT_EQ(again.requests_for(std::string("/v7/data/") + folder + "/Android/framed_product"), 0) << folder;
    EXPECT_EQ(again.requests_for(std::string("/v7/data/") + folder + "/Android/common"), 0) << folder;
  }
  EXPECT_EQ(again.requests.size(), 4u);
}

TEST_F(StartE2E, WithoutTheServiceAFullCacheStillStartsAndSaysItIsOffline) {
  ASSERT_TRUE(Start().workspace);
  // A product added since the last start: its model was never fetched.
  std::string four(kThreeItems);
  four.replace(four.find("\"items\": [\n      {\"name\": \"Alpha\""), 11,
               R"("items": [
      {"name": "Delta", "directory": "a", "assetBundleName": "delta", "assetName": "Delta"},)");
  PackageCatalogue(four);
  stopped_service_url_ = service_->base_url();
  service_->stop();  // the basement: nobody answers at the service's address

  StartRun offline = Start();
  EXPECT_TRUE(offline.workspace) << offline.status() << " / " << offline.screen_error;
  const std::string notice = "Offline: showing the models stored on this device";
  EXPECT_NE(std::find(offline.statuses.begin(), offline.statuses.end(), notice), offline.statuses.end());
  EXPECT_EQ(offline.statuses.back(), std::string(kLaunching) + "\n" + notice);
  EXPECT_EQ(std::find(offline.statuses.begin(), offline.statuses.end(), kDownloadError), offline.statuses.end());
  EXPECT_TRUE(in_order(offline.log, {"Alpha cached", "Bravo cached", "Charlie cached"}));
  EXPECT_TRUE(offline.logged_containing("Delta is not on this device and cannot be fetched offline; left out"));
  ExpectOnlyFinishedFiles();
}

TEST_F(StartE2E, APublishedChangeIsNotCachedAtTheNextStartAndIsDownloadedAgain) {
  ASSERT_TRUE(Start().workspace);
  const std::string address = sv::bundle_address(FolderUrl("b"), "framed_product");
  const auto old_versions = Cache().versions(address);
  ASSERT_EQ(old_versions.size(), 1u);

  // The service publishes new bytes for Bravo's bundle and then the manifest naming them.
  const fs::path folder = service_root_ / "v7/data/b/Android";
  const std::string changed = repadded_glb(read_bytes(folder / "framed_product"));
  ASSERT_FALSE(changed.empty()) << "the sample bundle is not a GLB";
  auto manifest = sv::Manifest::load(folder / "Android");
  ASSERT_TRUE(manifest);
  sv::ManifestEntry entry = *manifest->find("framed_product");
  entry.hash = hash_of_bytes(changed);
  entry.size = changed.size();
  ASSERT_NE(entry.hash, old_versions.front());
  ASSERT_TRUE(manifest->add("framed_product", entry));
  ASSERT_TRUE(service_->publish("v7/data/b/Android/framed_product", changed));
  ASSERT_TRUE(service_->publish("v7/data/b/Android/Android", manifest->to_json()));

  StartRun run = Start();
  EXPECT_TRUE(run.workspace) << run.screen_error;
  EXPECT_EQ(run.statuses, (std::vector<std::string>{"Available version: " + std::to_string(kServiceVersion),
                                                    "Loading models: 1", kLaunching}));
  EXPECT_TRUE(in_order(run.log, {"Alpha cached", "Bravo not cached", "Add tp download queue: Bravo", "Charlie cached",
                                 "Download finished"}));
  EXPECT_FALSE(run.logged("Add tp download queue: Alpha"));
  EXPECT_FALSE(run.logged("Add tp download queue: Charlie"));
  EXPECT_EQ(run.requests_for("/v7/data/b/Android/framed_product 200"), 1);
  EXPECT_EQ(run.requests_for("/v7/data/b/Android/common"), 0);  // unchanged, read from the cache
  // The new version replaced the old one in the cache.
  EXPECT_EQ(Cache().versions(address), std::vector<std::string>{entry.hash});
  EXPECT_TRUE(Cached("b", "framed_product"));
  ExpectOnlyFinishedFiles();
}

// The cache keeps what the catalogue can reach and nothing else: an entry under an older
// address of the service (an earlier port) and a product taken out of the catalogue go at
// the next launch, while everything still listed stays and is not fetched again.
TEST_F(StartE2E, EntriesNoCatalogueItemReachesAreRemovedAtLaunch) {
  ASSERT_TRUE(Start().workspace);
  const std::string bytes = read_bytes(service_root_ / "v7/data/a/Android/framed_product");
  const std::string old = sv::bundle_address("https://127.0.0.1:1/v7/data/a/", "framed_product");
  ASSERT_TRUE(Cache().store(old, hash_of_bytes(bytes),
                            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
  PackageCatalogue(R"({"name": "Products", "items": [
    {"name": "Alpha", "directory": "a", "assetBundleName": "framed_product", "assetName": "FramedProduct"},
    {"name": "Bravo", "directory": "b", "assetBundleName": "framed_product", "assetName": "FramedProduct"}]})");

  StartRun run = Start();
  EXPECT_TRUE(run.workspace) << run.screen_error;
  EXPECT_TRUE(run.logged_containing("cache entries that no catalogue item uses"));
  for (const char* folder : {"a", "b"}) {
    EXPECT_TRUE(Cached(folder, "framed_product")) << folder;
    EXPECT_TRUE(Cached(folder, "common")) << folder;
  }
  EXPECT_FALSE(Cached("c", "framed_product"));
  EXPECT_FALSE(Cached("c", "common"));
  EXPECT_TRUE(Cache().versions(old).empty());
  EXPECT_EQ(run.requests_for("/framed_product"), 0);
  EXPECT_EQ(run.requests_for("/common"), 0);
  EXPECT_EQ(CacheEntries(), 4);
  ExpectOnlyFinishedFiles();

  // Nothing more to remove the time after.
  StartRun again = Start();
  EXPECT_TRUE(again.workspace);
  EXPECT_FALSE(again.logged_containing("cache entries that no catalogue item uses"));
  EXPECT_EQ(CacheEntries(), 4);
}

// Folder names as a catalogue may write them: a blank, a trailing "/", an empty segment.
TEST_F(StartE2E, FolderNamesWithBlanksAndExtraSlashesAreFetchedAndCachedAsTheirFolder) {
  fs::create_directories(service_root_ / "v7/data/deep");
  for (const char* folder : {"Arm awning", "deep/er"})
    fs::copy(service_root_ / "v7/data/samples", service_root_ / "v7/data" / folder, fs::copy_options::recursive);
  PackageCatalogue(R"({"name": "Products", "items": [
    {"name": "Arm", "directory": "Arm awning", "assetBundleName": "framed_product", "assetName": "FramedProduct"},
    {"name": "Slash", "directory": "a/", "assetBundleName": "framed_product", "assetName": "FramedProduct"},
    {"name": "Deep", "directory": "deep//er/", "assetBundleName": "framed_product", "assetName": "FramedProduct"}]})");
  StartRun run = Start();
  EXPECT_TRUE(run.workspace) << run.screen_error << "\n" << run.status();
  EXPECT_EQ(run.statuses,
            (std::vector<std::string>{"Downloading database...", "Loading models: 3", "Loading models: 2",
                                      "Loading models: 1", kLaunching}));
  EXPECT_EQ(run.requests_for("/v7/data/Arm awning/Android/framed_product 200"), 1);
  EXPECT_EQ(run.requests_for("/v7/data/a/Android/framed_product 200"), 1);
  EXPECT_EQ(run.requests_for("/v7/data/deep/er/Android/framed_product 200"), 1);
  EXPECT_TRUE(Cached("Arm awning", "framed_product", "Arm%20awning"));
  EXPECT_TRUE(Cached("a", "framed_product"));
  EXPECT_TRUE(Cached("deep/er", "framed_product"));

  StartRun again = Start();
  EXPECT_TRUE(again.workspace) << again.screen_error;
  EXPECT_TRUE(in_order(again.log, {"Arm cached", "Slash cached", "Deep cached", "Download finished"}));
  EXPECT_EQ(again.requests_for("/framed_product"), 0);
}

// What leaves the service's data folder still stops the start, before any request for it.
TEST_F(StartE2E, AFolderLeavingTheServiceDataIsRefused) {
  PackageCatalogue(R"({"name": "Products", "items": [
    {"name": "Up", "directory": "a/../../secret", "assetBundleName": "framed_product", "assetName": "FramedProduct"}]})");
  StartRun run = Start();
  EXPECT_FALSE(run.workspace);
  EXPECT_EQ(run.status(), kDownloadError);
  EXPECT_TRUE(run.logged_containing("catalogue folder \"a/../../secret\" refused")) << run.log.size();
  EXPECT_EQ(run.requests_for("secret"), 0);
}

struct BrokenBundle {
  const char* name;
  std::function<void(const fs::path& bundle)> apply;
};

class FailingSecondDownload : public StartE2E, public ::testing::WithParamInterface<BrokenBundle> {};

TEST_P(FailingSecondDownload, StopsOnTheErrorAndLeavesTheRestUndownloaded) {
  GetParam().apply(service_root_ / "v7/data/b/Android/framed_product");
  StartRun run = Start();
  EXPECT_FALSE(run.workspace);
  EXPECT_EQ(run.statuses, (std::vector<std::string>{"Downloading database...", "Loading models: 3", "Loading models: 2",
                                                    kDownloadError}));
  EXPECT_TRUE(in_order(run.log, {"Add tp download queue: Alpha", "Add tp download queue: Bravo",
                                 "Add tp download queue: Charlie"}));
  // Alpha's download succeeded, then Bravo's failed.
  auto starting = [&](std::string_view prefix) {
    return std::find_if(run.log.begin(), run.log.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  };
  EXPECT_LT(starting("FramedProduct was loaded successfully in "), starting("FramedProduct was not loaded successfully in "));
  EXPECT_TRUE(run.logged_containing("FramedProduct was not loaded successfully in "));
  EXPECT_FALSE(run.logged("Download finished"));
  EXPECT_TRUE(Cached("a", "framed_product"));
  EXPECT_FALSE(Cached("b", "framed_product"));
  EXPECT_FALSE(Cached("c", "framed_product"));
  EXPECT_FALSE(Cached("c", "common"));
  // Nothing is retried and nothing further is fetched.
  EXPECT_LE(run.requests_for("/v7/data/b/Android/framed_product"), 1);
  EXPECT_EQ(run.requests_for("/v7/data/c/Android/framed_product"), 0);
  EXPECT_EQ(run.requests_for("/v7/data/c/Android/common"), 0);
  ExpectOnlyFinishedFiles();
}

INSTANTIATE_TEST_SUITE_P(
    Bundles, FailingSecondDownload,
    ::testing::Values(BrokenBundle{"Removed", [](const fs::path& p) { fs::remove(p); }},
                      // Same size, one byte off: only the hash check can tell.
                      BrokenBundle{"Corrupted",
                                   [](const fs::path& p) {
                                     std::string bytes = read_bytes(p);
                                     bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
                                     write_bytes(p, bytes);
                                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartE2E, AWorkingCopyDeletedAfterTheCopyStepEndsOnDatabaseNotFound) {
  const fs::path copy = data_ / "menu.json";
  bool deleted = false;
  StartRun run = Start([&](sv::App&, const StartRun&) {
    if (!deleted && fs::exists(copy)) deleted = fs::remove(copy);
    return false;
  });
  ASSERT_TRUE(deleted) << "the working copy never appeared";
  EXPECT_FALSE(run.workspace);
  // The version step and the failed read happen in one frame: only the end state shows.
  EXPECT_EQ(run.statuses, std::vector<std::string>{kDatabaseNotFound});
  EXPECT_TRUE(run.logged("Version update required from 0  to " + std::to_string(kServiceVersion) + "!"));
  EXPECT_EQ(StoredVersion(), -1);
  EXPECT_FALSE(run.logged_containing("Check cache: "));
  EXPECT_EQ(run.requests_for("/v7/data/"), 0);

  // A restart puts the working copy back; the stored -1 now differs from the service's.
  StartRun restart = Start();
  EXPECT_TRUE(restart.workspace) << restart.screen_error;
  EXPECT_TRUE(restart.logged("Version update required from -1  to " + std::to_string(kServiceVersion) + "!"));
  EXPECT_EQ(StoredVersion(), kServiceVersion);
}

TEST_F(StartE2E, AServiceCertificateFromAnUntrustedCaEndsInAnErrorAndCachesNothing) {
  // A CA of its own, as valid as the service's, but not the one that signed the service.
  auto other = sv::service::ensure_local_ca(root_ / "other-tls");
  ASSERT_TRUE(other) << other.error().message;
  StartRun run = Start(nullptr, other->ca_cert.string());
  EXPECT_FALSE(run.workspace);
  EXPECT_EQ(run.status(), kDownloadError);
  EXPECT_FALSE(run.logged_containing("Version info download finished"));
  EXPECT_TRUE(run.logged_containing("Version info download failed"));
  EXPECT_TRUE(run.logged("Asset hiba"));
  EXPECT_FALSE(run.logged_containing(" was loaded successfully"));
  // The handshake fails before any request is made.
  EXPECT_TRUE(run.requests.empty()) << run.requests.front();
  EXPECT_EQ(CacheEntries(), 0);
  EXPECT_EQ(StoredVersion(), 0);
  ExpectOnlyFinishedFiles();
}

// One large model, so that quitting can land in the middle of its download.
class QuitMidDownload : public StartE2E {
 protected:
  void SetUp() override {
    StartE2E::SetUp();
    if (HasFatalFailure()) return;
    std::string big(48u << 20, '\0');
    std::uint32_t x = 12345;
    for (auto& c : big) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    const fs::path folder = service_root_ / "v7/data/big/Android";
    write_bytes(folder / "huge", big);
    sv::Manifest m;
    ASSERT_TRUE(m.add("huge", {hash_of_bytes(big), big.size(), {}}));
    ASSERT_TRUE(m.save(folder / "Android"));
    PackageCatalogue(R"({"name": "Products", "items": [
      {"name": "Big", "directory": "big", "assetBundleName": "huge", "assetName": "Huge"}]})");
  }
};

TEST_F(QuitMidDownload, LeavesNoPartialFileWhileTheTransferRuns) {
  int downloading_frames = 0;
  StartRun run = Start([&](sv::App&, const StartRun& r) {
    return r.status() == "Loading models: 1" && ++downloading_frames == 3;
  });
  ASSERT_EQ(run.status(), "Loading models: 1");
  ASSERT_EQ(downloading_frames, 3);
  EXPECT_FALSE(run.logged_containing("Huge was"));  // it quit before the bundle arrived
  EXPECT_FALSE(Cached("big", "huge"));
  ExpectOnlyFinishedFiles();
}

TEST_F(QuitMidDownload, LeavesNoPartialFileWhileTheDownloadIsBeingStored) {
  // The bytes are checked and written to a temporary file off the main thread; quit the
  // moment that file shows up.
  bool storing = false;
  auto part_file_exists = [&] {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(data_ / "download-cache", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->path().filename().string().starts_with(".part")) return true;
    return false;
  };
  StartRun run = Start([&](sv::App&, const StartRun& r) {
    if (r.status() != "Loading models: 1") return false;
    storing = part_file_exists();
    return storing;
  });
  if (!storing) GTEST_SKIP() << "the store finished between two frames (ended on \"" << run.status() << "\")";
  // Quitting waited for the store: the entry is either complete or absent, never partial.
  ExpectOnlyFinishedFiles();
}

// The real executable: 0 when the workspace would open, 1 in an end state. It reads the
// packaged catalogue of the source tree, whose models the built service folder holds.
TEST_F(StartE2E, TheShadeviewStartCommandExitsZeroOnLaunchAndOneInAnEndState) {
  auto run_command = [&](const std::string& ca, const fs::path& data, std::string& output) {
    const std::string command = std::string("'") + SV_SHADEVIEW_BIN + "' start --service '" + service_->base_url() +
                                "' --ca '" + ca + "' --data '" + data.string() + "' 2>&1";
    output.clear();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
    int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  Recorder quiet;  // the service's request lines
  std::string out;
  EXPECT_EQ(run_command(ca_, root_ / "cli-data", out), 0) << out;
  EXPECT_NE(out.find(kLaunching), std::string::npos) << out;

  auto other = sv::service::ensure_local_ca(root_ / "other-tls");
  ASSERT_TRUE(other) << other.error().message;
  EXPECT_EQ(run_command(other->ca_cert.string(), root_ / "cli-data-untrusted", out), 1) << out;
  EXPECT_NE(out.find(kDownloadError), std::string::npos) << out;
}

// A `shadeview start` process of its own, its output in a file, and what became of it.
class StartProcess {
 public:
  StartProcess(const std::string& service, const std::string& ca, const fs::path& data, const fs::path& out) {
    std::vector<std::string> args{SV_SHADEVIEW_BIN, "start", "--service", service, "--ca", ca, "--data", data.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    if (posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
  }
  ~StartProcess() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  bool started() const { return pid_ > 0; }
  void kill() { ::kill(pid_, SIGKILL); }
  // The exit code, or -signal.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

std::string text_of_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every cache entry below `data` (path below the cache: address key / hash) and whether
// its bytes are what its name says.
std::map<std::string, bool> cache_entries_of(const fs::path& data) {
  std::map<std::string, bool> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(data / "download-cache", ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!sv::is_content_hash(name)) continue;
    auto actual = sv::content_hash_of_file(it->path());
    out[fs::relative(it->path(), data / "download-cache").string()] = actual && *actual == name;
  }
  return out;
}

// Waits (polling) until `file` holds `text` or the process `pid` has ended; true for the text.
bool wait_for_text(const fs::path& file, const std::string& text, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (text_of_file(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The real executable against the real service, killed (SIGKILL) at random moments of its
// start-up download, twenty times on one data folder, then started to the end: a name in
// the cache only ever holds whole, checked bytes, no start finds a damaged copy, and the last
// one ends with the same cache a start that was never interrupted fills. Then the damage a
// power cut before the batched sync could leave (copies under their names with their bytes
// lost): the next start loads none of them, fetches them again and ends whole.
TEST_F(StartE2E, KilledAtRandomMomentsOfItsStartUpDownloadItNeverLoadsADamagedBundleAndEndsWithAFullCache) {
  Recorder quiet;  // the service's request lines
  const std::string service = service_->base_url();
  // The log line of the check that finds the first missing model; the download starts
  // right after the checks.
  const std::string kQueued = "Add tp download queue";
  const std::string kFinished = "Download finished";

  // An uninterrupted start: what a full cache is, and how long its download takes.
  const fs::path reference = root_ / "reference-data", reference_out = root_ / "reference.out";
  std::chrono::steady_clock::duration download{};
  {
    StartProcess p(service, ca_, reference, reference_out);
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(wait_for_text(reference_out, kQueued, std::chrono::seconds(60))) << text_of_file(reference_out);
    const auto queued = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_for_text(reference_out, kFinished, std::chrono::seconds(60))) << text_of_file(reference_out);
    download = std::chrono::steady_clock::now() - queued;
    ASSERT_EQ(p.wait(), 0) << text_of_file(reference_out);
  }
  const std::map<std::string, bool> full = cache_entries_of(reference);
  ASSERT_GT(full.size(), 3u);
  for (const auto& [entry, whole] : full) ASSERT_TRUE(whole) << entry;

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::int64_t> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(download).count());
  const fs::path data = root_ / "killed-data";
  auto never_found_damage = [](const std::string& output) {
    return output.find("no longer matches its hash") == std::string::npos &&
           output.find("cannot be read") == std::string::npos;
  };
  int mid_download = 0;  // kills that fell before the download had finished
  for (int kill = 0; kill < 20; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    // Once the killed starts have filled the cache it goes (as if every product were
    // published anew), so that each start has a download to be killed in.
    if (cache_entries_of(data) == full) fs::remove_all(data / "download-cache");
    const fs::path out = root_ / ("killed-" + std::to_string(kill) + ".out");
    {
      StartProcess p(service, ca_, data, out);
      ASSERT_TRUE(p.started());
      ASSERT_TRUE(wait_for_text(out, kQueued, std::chrono::seconds(20))) << text_of_file(out);
      std::this_thread::sleep_for(std::chrono::microseconds(moment(rng)));
      p.kill();
      p.wait();
    }
    const std::string output = text_of_file(out);
    EXPECT_TRUE(never_found_damage(output)) << output;
    if (output.find(kFinished) == std::string::npos) ++mid_download;
    for (const auto& [entry, whole] : cache_entries_of(data)) {
      EXPECT_TRUE(whole) << "cache entry " << entry << " holds other bytes than its name says";
      EXPECT_TRUE(full.count(entry)) << "cache entry " << entry << " is not one the catalogue uses";
    }
  }
  std::printf("killed %d of 20 times before the download had finished (download: %.3f s)\n", mid_download,
              std::chrono::duration<double>(download).count());
  EXPECT_GE(mid_download, 5) << "too few kills fell inside a download to show anything";

  const fs::path last = root_ / "last.out";
  {
    StartProcess p(service, ca_, data, last);
    ASSERT_EQ(p.wait(), 0) << text_of_file(last);
  }
  EXPECT_NE(text_of_file(last).find(kLaunching), std::string::npos) << text_of_file(last);
  EXPECT_TRUE(never_found_damage(text_of_file(last))) << text_of_file(last);
  EXPECT_EQ(cache_entries_of(data), full);
  data_ = data;
  ExpectOnlyFinishedFiles();

  // A power cut before the sync may leave a copy's name with none of its bytes: here every
  // copy (a dependency alone would only be found when its product is placed, since the
  // start checks each item's own bundle).
  for (const auto& [entry, whole] : full) fs::resize_file(data / "download-cache" / entry, 0);
  const fs::path after_cut = root_ / "after-cut.out";
  {
    StartProcess p(service, ca_, data, after_cut);
    ASSERT_EQ(p.wait(), 0) << text_of_file(after_cut);
  }
  const std::string repaired = text_of_file(after_cut);
  EXPECT_TRUE(repaired.find("no longer matches its hash") != std::string::npos ||
              repaired.find("; removed it") != std::string::npos)
      << repaired;
  EXPECT_EQ(cache_entries_of(data), full);
  ExpectOnlyFinishedFiles();
}

}  // namespace

}  // namespace sv::app
