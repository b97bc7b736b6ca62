// The bundle manager: one process-wide state through which every bundle of a run is loaded.
//
//   auto& bm = sv::BundleManager::instance();
//   bm.set_base_address(folder);   // dlUrl + encoded directory + "/" -> ".../<directory>/Android/"
//   const auto& m = co_await bm.request_manifest();              // inside a routine
//   if (!m.ok()) ...
//   const auto& a = co_await bm.load_asset(item.assetBundleName, item.assetName);
//   if (a.ok()) sv::instantiate(*a.asset, parent);
//
// Addresses: base = folder + "Android/" (the caller encodes the folder's segments); the
// manifest is base + "Android" (fetched from the service, never through the cache); a
// bundle is base + its name percent-encoded, fetched through the versioned download cache
// keyed by that address and the manifest's hash for it: a checked copy is read from disk,
// anything else is downloaded in the background (completions arrive through
// sv::net::poll_all(), run once per frame), its SHA-256 checked against the manifest and
// only then stored, on a thread of its own; poll() hands it back. A download that fails or whose bytes
// do not match is remembered for the run: asking again fails at once. Bundles once loaded
// stay loaded for the run.
//
// One manifest per folder: the first successful request for a folder downloads that
// folder's manifest and every later request for the same folder reuses it. (One manifest
// for the whole run would look up the hashes of other folders' bundles in the wrong list.)
//
// Names from outside are checked before any file or address is touched: bundle and
// dependency names must be single path components, the folder address must not contain
// "." or ".." segments (refused_name). Main thread only.
#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/download_cache.h"
#include "engine/assets/manifest.h"
#include "engine/core/result.h"
#include "engine/net/net.h"
#include "engine/time/routine.h"

namespace sv {

class Bundle;
class Node;

// What request_manifest delivers. An Error of kind none is success.
struct ManifestOutcome {
  Error error;
  bool downloaded = false;  // this request fetched it (rather than reusing the folder's)
  bool ok() const { return error.kind == ErrorKind::none; }
};

// What load_asset delivers: the asset (a node in the bundle's dormant store, to be copied
// with instantiate) and its bundle, or the error.
struct AssetOutcome {
  Error error;
  const Node* asset = nullptr;
  std::shared_ptr<const Bundle> bundle;
  bool ok() const { return error.kind == ErrorKind::none; }
};

class BundleManager {
 public:
  static BundleManager& instance();
  ~BundleManager();
  BundleManager(const BundleManager&) = delete;
  BundleManager& operator=(const BundleManager&) = delete;

  // base := folder_address + "Android/". The folder address ends in '/'.
  void set_base_address(std::string_view folder_address);
  const std::string& base_address() const { return base_; }

  // Done when the manifest of the current folder is loaded or failed.
  Async<ManifestOutcome> request_manifest();
  // The current folder's manifest; null until a request for it succeeded.
  const Manifest* manifest() const;
  // The manifest's hash for a bundle of the current folder; not_found / invalid otherwise.
  Result<std::string> hash_of(std::string_view bundle_name) const;
  // base + bundle name (percent-encoded), after the name check.
  Result<std::string> bundle_url(std::string_view bundle_name) const;

  // Loads the bundle and every dependency the current manifest lists, then finds the asset.
  Async<AssetOutcome> load_asset(std::string_view bundle_name, std::string_view asset_name);

  // A bundle of the current folder already loaded in this run, else null.
  std::shared_ptr<const Bundle> loaded(std::string_view bundle_name) const;
  // The remembered failure of a bundle of the current folder, if any.
  const Error* failure(std::string_view bundle_name) const;

  // The bundle transfers in flight, added up (for a progress bar); name is the first one's.
  struct DownloadProgress {
    bool active = false;
    std::int64_t received = 0;
    std::int64_t total = 0;  // 0 while unknown
    std::string name;
  };
  DownloadProgress download_progress() const;

  // The cache used (default: sv::download_cache(), read at each use so that it follows the
  // data folder); and the HTTP options of every transfer (the CA bundle, time-outs).
  void set_cache_root(std::filesystem::path root);  // empty: the default
  DownloadCache cache() const;
  void set_http_options(net::HttpOptions options) { options_ = std::move(options); }
  const net::HttpOptions& http_options() const { return options_; }

  // Hands back downloads that were checked and stored in the background: run it once per
  // frame on the main thread (next to sv::net::poll_all); the app's bundle workers also
  // run it while they wait. Nothing stored arrives without it.
  void poll();

  // Forgets everything and cancels what is in flight (no callback of it runs). For tests
  // and for quitting; the app never unloads bundles during a run.
  void reset();

  struct Impl;

 private:
  BundleManager();
  std::string base_;
  net::HttpOptions options_;
  std::filesystem::path cache_root_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sv
