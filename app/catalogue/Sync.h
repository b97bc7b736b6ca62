// The start screen: puts the catalogue's working copy in place, asks for the camera, asks
// the data service for its data version, checks every catalogue model against the bundle
// cache, downloads the missing ones one at a time and opens the workspace (build index 1).
// One status line (infoText) tells the user where it is.
//
// The checks are asked side by side (each folder's manifest is one request, and a slow
// folder must not hold up the others) and reported in catalogue order. The whole start has
// one deadline from the version query on (Config::StartDeadline): when it passes, the
// checks and downloads still open are given up and the workspace opens with the models the
// device holds.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "app/catalogue/records.h"
#include "engine/core/component.h"
#include "engine/core/result.h"
#include "engine/net/http.h"
#include "engine/time/routine.h"
#include "engine/ui/fwd.h"

namespace sv::ui {
}

namespace sv::app {

class Sync : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<Sync>& t);
  // A version query without an answer after this many seconds counts as failed.
  static constexpr double kVersionTimeout = 15;
  // The start screen's notice when the data service does not answer.
  static constexpr const char* kOfflineText = "Offline: showing the models stored on this device";
  // ... and when it answers too slowly for the start's deadline.
  static constexpr const char* kLateText = "The data service is slow: showing the models stored on this device";

  // Authored: the start screen's status line.
  sv::Ref<sv::ui::Text> infoText;

  // Run-time state.
  std::vector<item> itemDLList;  // models to download, in catalogue order
  Version version;               // the service's last version answer
  std::string endReason;         // why the start stopped in an end state, where known

  void start() override;

 private:
  sv::Routine StartRoutine();
  void SendVersionQuery();
  void OnVersionFinished(const std::string& originalRequest, const sv::Result<sv::net::Response>& response);
  // noAnswer: the service was not reached (no connection, a time-out, a server error),
  // which starts the app offline.
  void OnVersionFailed(const std::string& reason, bool noAnswer = false);
  void OnDownloadProgress(const std::string& request, std::int64_t downloaded, std::int64_t length);
  void LogDownloaded(float percent);
  void DownloadFiles();
  void CheckItems(const group& g, std::deque<item>& itemList);
  void CheckCache(std::deque<item>& iList);
  // Reports the answered checks in catalogue order, up to the first one still open.
  void ReportChecks();
  sv::Routine DownloadAfterAFrame();
  void OnStartDeadline();
  void AddToDownload(const item& i);
  void Download();
  void LoadNextScene();
  // Drops the cache entries that no item of the catalogue can reach any more.
  void PruneCache();
  void SetInfo(const std::string& text);

  sv::net::HttpStream versionRequest_;
  std::string versionUrl_;
  bool versionPending_ = false;
  bool offline_ = false;
  bool versionFullyReported_ = false;  // "Downloaded: 100.00%" was logged for this query
  std::deque<item> checkList_;
  enum class CheckState { open, cached, missing };
  struct Check {
    item it;
    CheckState state = CheckState::open;
  };
  std::vector<Check> checks_;
  std::size_t reported_ = 0;       // checks_ logged so far, in order
  std::uint64_t checkRound_ = 0;   // answers of an earlier round are dropped
  bool checking_ = false;
  bool ended_ = false;             // the workspace was asked for, or an end state shown
  bool late_ = false;              // the deadline passed
  std::string copyFailure_;        // why the catalogue's working copy could not be written
  std::vector<item> catalogueItems_;  // every item of the walk, for PruneCache
  // The bundle worker request whose answer is awaited; answers to anything else are dropped.
  std::uint64_t awaited_ = 0;
  std::uint64_t lastRequest_ = 0;
};

}  // namespace sv::app
