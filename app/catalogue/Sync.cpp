#include "app/catalogue/Sync.h"

#include <cstdio>

#include "app/bundles/BundleWorkers.h"
#include "app/catalogue/AppManager.h"
#include "app/catalogue/Config.h"
#include "engine/assets/bundle_manager.h"
#include "engine/assets/data_folder.h"
#include "engine/assets/files.h"
#include "engine/assets/manifest.h"
#include "engine/assets/packaged.h"
#include "engine/assets/safe_name.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/platform/permission.h"
#include "engine/platform/screens.h"
#include "engine/time/clock.h"
#include "engine/ui/graphic.h"

namespace sv::app {

namespace {

constexpr const char* kCatalogue = "menu.json";

// The item's bundle folder on the service; the folder name comes from the catalogue, so
// it must stay below dlUrl.
sv::Result<std::string> FolderUrl(const item& i) { return Config::FolderUrl(i.directory); }

bool HasBundle(const item& i) { return !i.directory.empty() && !i.assetBundleName.empty() && !i.assetName.empty(); }

}  // namespace

void Sync::start() { sv::start_routine(*this, StartRoutine()); }

sv::Routine Sync::StartRoutine() {
  co_await sv::wait_seconds(0.2);

  // The working copy is always the packaged catalogue of this build.
  auto target = sv::data_path(kCatalogue);
  auto text = sv::read_packaged_text(kCatalogue);
  if (target && text) {
    if (auto ok = sv::write_file_atomic(*target, *text); !ok) sv::log_error("Catalogue copy failed: " + ok.error().message);
  } else {
    sv::log_error("Catalogue copy failed: " + (target ? text.error() : target.error()).message);
    // A stale copy from an earlier build must not stand in for this one.
    std::error_code ec;
    if (target) std::filesystem::remove(*target, ec);
  }

  co_await sv::wait_seconds(2);
  {
    // The answer is not looked at: the workspace copes without the camera.
    sv::Async<bool> answered;
    sv::request_camera_permission([answered](bool granted) mutable { answered.complete(granted); });
    co_await answered;
  }
  co_await sv::end_of_frame();

  SendVersionQuery();
  const double deadline = sv::clock().real_time_since_startup() + kVersionTimeout;
  co_await sv::wait_until(
      [this, deadline] { return !versionPending_ || sv::clock().real_time_since_startup() >= deadline; });
  if (versionPending_) {
    versionRequest_.cancel();
    OnVersionFailed("no answer within 15 s from " + versionUrl_, true);
  }
}

void Sync::SendVersionQuery() {
  versionUrl_ = Config::wsUrl();
  versionPending_ = true;
  versionFullyReported_ = false;
  sv::Ref<Sync> self(this);
  const std::string url = versionUrl_;
  sv::net::HttpStream::Callbacks callbacks;
  callbacks.on_progress = [self, url](std::int64_t received, std::int64_t total) {
    if (self) self->OnDownloadProgress(url, received, total);
  };
  callbacks.on_complete = [self, url](sv::Result<sv::net::Response> response) {
    if (self) self->OnVersionFinished(url, response);
  };
  versionRequest_ = sv::net::HttpStream::get(url, std::move(callbacks));
}

void Sync::OnVersionFinished(const std::string& originalRequest, const sv::Result<sv::net::Response>& response) {
  if (!versionPending_) return;
  versionPending_ = false;
  if (!response) {
    const sv::Error& e = response.error();
    OnVersionFailed(e.message, e.no_answer || (e.kind == sv::ErrorKind::http_status && e.status >= 500));
    return;
  }
  if (!versionFullyReported_) LogDownloaded(100.0f);
  sv::log_info("Version info download finished: " + originalRequest);
  SetInfo("Updateing application...");

  auto parsed = Version::Parse(response->body);
  if (!parsed) {
    // Not a version answer: carry on as if the stored version were current.
    sv::log_info("Version answer not understood: " + parsed.error().message);
    DownloadFiles();
    return;
  }
  version = *parsed;
  sv::log_info(std::to_string(version.version));
  SetInfo("Available version: " + std::to_string(version.version));

  const int stored = AppManager::Instance().GetAppVersion();
  if (stored != version.version) {
    SetInfo("Downloading update...");
    sv::log_info("Version update required from " + std::to_string(stored) + "  to " + std::to_string(version.version) +
                 "!");
    SetInfo("Downloading database...");
    (void)AppManager::Instance().SaveAppVersion(version.version);
  }
  DownloadFiles();
}

void Sync::OnVersionFailed(const std::string& reason, bool noAnswer) {
  versionPending_ = false;
  sv::log_info("Version info download failed: " + reason);
  if (noAnswer) {
    // A salesperson in a basement still shows what this device holds: the bundle manager
    // falls back on the manifests kept from the last start, and models that cannot be
    // fetched now are left out instead of stopping the start.
    offline_ = true;
    // Asking again for each folder's manifest would wait out a time-out per folder.
    sv::BundleManager::instance().set_offline(true);
    sv::log_warning("The data service does not answer: starting with the models stored on this device");
    SetInfo(kOfflineText);
  }
  DownloadFiles();
}

void Sync::OnDownloadProgress(const std::string&, std::int64_t downloaded, std::int64_t length) {
  // Without an announced length (a chunked answer) there is no percentage while the bytes
  // arrive; the completion reports the 100 % then.
  if (length <= 0) return;
  const float percent = static_cast<float>(downloaded) / static_cast<float>(length) * 100.0f;
  LogDownloaded(percent);
}

void Sync::LogDownloaded(float percent) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(percent));
  sv::log_info(std::string("Downloaded: ") + buf + "%");
  versionFullyReported_ = percent >= 100.0f;
}

void Sync::DownloadFiles() {
  auto path = sv::data_path(kCatalogue);
  auto root = path ? sv::read_json_file<group>(*path) : sv::Result<group>(path.error());
  if (!root) {
    // Missing or unreadable (malformed text, a folder or a FIFO in its place, a data folder
    // that is not one), there is no catalogue to walk: the same end state at once, with the
    // reason in the log. The next start writes a fresh working copy.
    if (root.error().kind != sv::ErrorKind::not_found)
      sv::log_error("Catalogue not readable: " + root.error().message);
    SetInfo("Database not found!\n Restart the application");
    (void)AppManager::Instance().SaveAppVersion(-1);
    return;
  }

  checkList_.clear();
  itemDLList.clear();
  CheckItems(*root, checkList_);
  catalogueItems_.assign(checkList_.begin(), checkList_.end());
  if (checkList_.empty()) {
    Download();  // nothing to check: straight to the workspace
    return;
  }
  CheckCache(checkList_);
}

void Sync::CheckItems(const group& g, std::deque<item>& itemList) {
  itemList.insert(itemList.end(), g.items.begin(), g.items.end());
  for (const group& sub : g.groups) CheckItems(sub, itemList);
}

void Sync::CheckCache(std::deque<item>& iList) {
  // Items without a bundle are skipped in a loop rather than by recursion, so a long run of
  // them cannot exhaust the stack.
  while (!iList.empty() && !HasBundle(iList.front())) iList.pop_front();
  if (iList.empty()) {
    Download();
    return;
  }

  const item head = iList.front();
  sv::log_info("Check cache: " + head.name);
  sv::Ref<Sync> self(this);
  const std::uint64_t ticket = awaited_ = ++lastRequest_;
  auto answered = [self, ticket]() {
    if (!self || self->awaited_ != ticket) return false;
    self->awaited_ = 0;
    return true;
  };
  auto notCached = [self, answered, head]() {
    if (!answered()) return;
    sv::log_info(head.name + " not cached");
    self->AddToDownload(head);
    self->CheckNext(self->checkList_);
  };

  auto url = FolderUrl(head);
  if (!url) {
    // A folder that would leave the service's data counts as a failed check.
    sv::log_error(url.error().message);
    notCached();
    return;
  }
  bundle_workers().CheckCache(
      head.assetName, *url, head.assetBundleName, head.assetName,
      [self, answered, head](sv::Node*) {
        if (!answered()) return;
        sv::log_info(head.name + " cached");
        self->CheckNext(self->checkList_);
      },
      [notCached](const sv::Error&) { notCached(); });
}

void Sync::CheckNext(std::deque<item>& iList) {
  if (!iList.empty()) iList.pop_front();
  if (iList.empty())
    Download();
  else
    CheckCache(iList);
}

void Sync::AddToDownload(const item& i) {
  sv::log_info("Add tp download queue: " + i.name);
  itemDLList.push_back(i);
}

void Sync::Download() {
  if (itemDLList.empty()) {
    sv::log_info("Download finished");
    SetInfo(offline_ ? std::string("Launching application...\n") + kOfflineText : "Launching application...");
    // The models fetched above were stored without a sync each: one sync for all of them,
    // in the background, now that the burst is over.
    sv::BundleManager::instance().sync_cache();
    PruneCache();
    LoadNextScene();
    return;
  }
  SetInfo("Loading models: " + std::to_string(itemDLList.size()));

  const item& head = itemDLList.front();
  sv::Ref<Sync> self(this);
  const std::uint64_t ticket = awaited_ = ++lastRequest_;
  auto answered = [self, ticket]() {
    if (!self || self->awaited_ != ticket) return false;
    self->awaited_ = 0;
    return true;
  };
  auto failed = [self, answered]() {
    if (!answered()) return;
    if (self->offline_) {
      sv::log_warning(self->itemDLList.front().name + " is not on this device and cannot be fetched offline; left out");
      self->itemDLList.erase(self->itemDLList.begin());
      self->Download();
      return;
    }
    self->SetInfo("Error while downloading! Try again later!");
  };

  auto url = FolderUrl(head);
  if (!url) {
    sv::log_error(url.error().message);
    failed();
    return;
  }
  bundle_workers().LoadAsset(
      head.assetName, *url, head.assetBundleName, head.assetName, true,
      [self, answered](sv::Node*) {
        if (!answered()) return;
        self->itemDLList.erase(self->itemDLList.begin());
        self->Download();
      },
      [failed](const sv::Error&) { failed(); });
}

void Sync::PruneCache() {
  // Only with every item's folder manifest at hand is it known what the catalogue reaches:
  // the manifest (kept for a start without the service), the bundle, its dependencies.
  auto& manager = sv::BundleManager::instance();
  std::vector<std::string> keep;
  for (const item& i : catalogueItems_) {
    if (!HasBundle(i)) continue;
    auto folder = FolderUrl(i);
    if (!folder) return;
    const std::string base = sv::BundleManager::base_of(*folder);
    const sv::Manifest* manifest = manager.manifest(base);
    if (!manifest) return;
    keep.push_back(sv::manifest_address(*folder));
    std::vector<std::string> bundles{i.assetBundleName};
    if (auto deps = manifest->all_dependencies(i.assetBundleName)) bundles.insert(bundles.end(), deps->begin(), deps->end());
    for (const std::string& b : bundles)
      if (auto url = manager.bundle_url(base, b)) keep.push_back(*url);
  }
  if (const std::size_t removed = manager.cache().prune(keep))
    sv::log_info("Removed " + std::to_string(removed) + " cache entries that no catalogue item uses");
  // Temporary files of a run that was killed mid-download (a start that finds every model
  // cached fetches nothing, so the bundle manager never gets to sweep them).
  manager.cache().remove_temp_files();
}

void Sync::LoadNextScene() {
  // The change happens between frames, so this component is not torn down under itself.
  if (auto ok = sv::load_screen(1); !ok) sv::log_error(ok.error().message);
}

void Sync::SetInfo(const std::string& text) {
  if (infoText) infoText->text = text;
}

void Sync::reflect(sv::TypeBuilder<Sync>& t) {
  t.field("infoText", &Sync::infoText);
}

}  // namespace sv::app
