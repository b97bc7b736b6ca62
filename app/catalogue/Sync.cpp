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
    if (auto ok = sv::write_file_atomic(*target, *text); !ok) {
      sv::log_error("Catalogue copy failed: " + ok.error().message);
      copyFailure_ = "Catalogue copy failed: " + ok.error().message;
    }
  } else {
    sv::log_error("Catalogue copy failed: " + (target ? text.error() : target.error()).message);
    copyFailure_ = "Catalogue copy failed: " + (target ? text.error() : target.error()).message;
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
  const double started = sv::clock().real_time_since_startup();
  const double deadline = started + kVersionTimeout;
  co_await sv::wait_until(
      [this, deadline] { return !versionPending_ || sv::clock().real_time_since_startup() >= deadline; });
  if (versionPending_) {
    versionRequest_.cancel();
    OnVersionFailed("no answer within 15 s from " + versionUrl_, true);
  }
  const double limit = Config::StartDeadline();
  if (limit <= 0) co_return;
  const double startDeadline = started + limit;
  co_await sv::wait_until([this, startDeadline] { return ended_ || sv::clock().real_time_since_startup() >= startDeadline; });
  if (!ended_) OnStartDeadline();
}

void Sync::OnStartDeadline() {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", Config::StartDeadline());
  std::string left;
  for (std::size_t i = reported_; i < checks_.size(); ++i)
    if (checks_[i].state != CheckState::cached) left += (left.empty() ? "" : ", ") + checks_[i].it.name;
  for (const item& i : itemDLList) left += (left.empty() ? "" : ", ") + i.name;
  sv::log_warning(std::string("The start did not finish within ") + seconds +
                  " s: opening the workspace with the models stored on this device" +
                  (left.empty() ? std::string() : "; not fetched: " + left));
  late_ = true;
  offline_ = true;
  // Whatever still waits on the service is dropped: no answer of it may move the screen on.
  ++checkRound_;
  awaited_ = 0;
  checking_ = false;
  checks_.clear();
  reported_ = 0;
  itemDLList.clear();
  sv::BundleManager::instance().stop_waiting_for_service();
  Download();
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
    // The copy's failure is the cause when there is one (a read-only or a non-folder data
    // path); the read's own error only follows from it.
    endReason = !copyFailure_.empty() ? copyFailure_ : "Catalogue not readable: " + root.error().message;
    SetInfo("Database not found!\n Restart the application");
    (void)AppManager::Instance().SaveAppVersion(-1);
    ended_ = true;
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
  checks_.clear();
  reported_ = 0;
  for (const item& i : iList)
    if (HasBundle(i)) checks_.push_back({i});
  iList.clear();
  const std::uint64_t round = ++checkRound_;
  checking_ = true;
  sv::Ref<Sync> self(this);
  // Every request goes out now; a request that cannot be made answers at once, and the
  // report waits until all before it have answered.
  for (std::size_t k = 0; k < checks_.size(); ++k) {
    const item head = checks_[k].it;
    auto answer = [self, round, k](CheckState state) {
      if (!self || self->checkRound_ != round || k >= self->checks_.size()) return;
      if (self->checks_[k].state != CheckState::open) return;
      self->checks_[k].state = state;
      self->ReportChecks();
    };
    auto url = FolderUrl(head);
    if (!url) {
      // A folder that would leave the service's data counts as a failed check.
      sv::log_error(url.error().message);
      answer(CheckState::missing);
      continue;
    }
    bundle_workers().CheckCache(
        head.assetName, *url, head.assetBundleName, head.assetName, [answer](sv::Node*) { answer(CheckState::cached); },
        [answer](const sv::Error&) { answer(CheckState::missing); });
  }
  ReportChecks();
}

void Sync::ReportChecks() {
  if (!checking_) return;
  while (reported_ < checks_.size() && checks_[reported_].state != CheckState::open) {
    const Check& c = checks_[reported_++];
    sv::log_info("Check cache: " + c.it.name);
    if (c.state == CheckState::cached) {
      sv::log_info(c.it.name + " cached");
    } else {
      sv::log_info(c.it.name + " not cached");
      AddToDownload(c.it);
    }
  }
  if (reported_ < checks_.size()) return;
  checking_ = false;
  // Checks that all answer at once (every copy at hand) would replace the status line within
  // the frame that showed it: the line stays up for one drawn frame first.
  sv::start_routine(*this, DownloadAfterAFrame());
}

sv::Routine Sync::DownloadAfterAFrame() {
  const std::uint64_t round = checkRound_;
  co_await sv::next_frame();
  if (!ended_ && round == checkRound_) Download();
}

void Sync::AddToDownload(const item& i) {
  sv::log_info("Add tp download queue: " + i.name);
  itemDLList.push_back(i);
}

void Sync::Download() {
  if (itemDLList.empty()) {
    sv::log_info("Download finished");
    ended_ = true;
    SetInfo(offline_ ? std::string("Launching application...\n") + (late_ ? kLateText : kOfflineText)
                     : "Launching application...");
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
    self->ended_ = true;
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
