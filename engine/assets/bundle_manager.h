// The bundle manager: one process-wide state through which every bundle of a run is loaded.
//
//   auto& bm = sv::BundleManager::instance();
//   const std::string base = sv::BundleManager::base_of(config_dl_url + item.directory + "/");
//   const auto& m = co_await bm.request_manifest(base);          // inside a routine
//   if (!m.ok()) ...
//   const auto& a = co_await bm.load_asset(base, item.assetBundleName, item.assetName);
//   if (a.ok()) sv::instantiate(*a.asset, parent);
//
// Every operation names its folder. The settable "current folder" (set_base_address and the
// operations without a base) remains for callers that work on one folder at a time; a
// worker that waits must not read it again afterwards, since another worker may have
// moved it meanwhile.
//
// Addresses: base = folder + "Android/" (the caller encodes the folder's segments); the
// manifest is base + "Android" (fetched from the service, never through the cache); a
// bundle is base + its name percent-encoded, fetched through the versioned download cache
// keyed by that address and the manifest's hash for it: a checked copy is
// read from disk after its bytes are checked against the hash once more (a damaged copy is
// removed and downloaded again); anything else is streamed to a temporary file in the
// cache in the background (completions arrive through sv::net::poll_all(), run once per
// frame), bounded by the manifest's size for it, hashed and kept in memory as it arrives
// and checked against the manifest on arrival; poll() hands it back. The new copy goes in
// place only once it has been read as a bundle: bytes that match their hash but do not read
// leave the cache as it was, and the version cached before is loaded instead.
//
// Copies are not synced one by one (two syncs per bundle cost more than the transfer): the
// cache is synced once a burst of downloads is over (kSyncDelay without a new one, or
// sync_cache(), which the start screen calls when its download ends, or reset()), and the
// version a copy replaces is removed only after that sync. Until then a power cut may cost
// the new copies, never the old ones; a cut copy fails its hash, which every read of the
// cache checks, and is fetched again. A crash or a kill costs nothing the kernel has. A download that fails
// (with no earlier version to fall back on) or whose bytes do not match is remembered for
// the run: asking again fails at once. Bundles once loaded stay loaded for the run. A load
// stops at the first bundle of its chain that fails.
//
// Without an answer from the service (no connection, a time-out, a server error) a folder's
// manifest comes from the copy stored when it was last fetched, so a cached product still
// loads offline; the outcome says so. A folder whose manifest got no answer and has no
// stored copy is not asked again in the run: its next requests fail at once. Once the app
// knows the service does not answer at all (set_offline), manifests come from the stored
// copies without asking the network, so an offline start does not wait out a time-out for
// every folder.
//
// One manifest per folder: the first successful request for a folder downloads that
// folder's manifest and every later request for the same folder reuses it. (One manifest
// for the whole run would look up the hashes of other folders' bundles in the wrong list.)
//
// Names from outside are checked before any file or address is touched: bundle and
// dependency names must be single path components, the folder address must not contain
// "." or ".." segments in any spelling, percent-encoded ones decoded first (refused_name).
// Main thread only.
#pragma once
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/download_cache.h"
#include "engine/assets/manifest.h"
#include "engine/core/fwd.h"
#include "engine/core/result.h"
#include "engine/net/net.h"
#include "engine/time/routine.h"

namespace sv {

class Bundle;

// What request_manifest delivers. An Error of kind none is success.
struct ManifestOutcome {
  Error error;
  bool downloaded = false;  // this request fetched it (rather than reusing the folder's)
  bool stored = false;      // the service did not answer: the copy kept from an earlier run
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

// Bounds on what a folder's service may ask of the app; each is a setting (the app's
// service settings file names them).
struct BundleLimits {
  std::int64_t max_manifest_bytes = 4 << 20;
  // A bundle whose manifest entry gives no size; with a size, that size is the bound.
  std::int64_t max_bundle_bytes = 256 << 20;
  // Longest chain of dependencies below a bundle, and how many it may need in all.
  int max_dependency_depth = 16;
  int max_dependency_count = 64;
  // Deepest nesting of arrays and objects a bundle's JSON may have: checked on the raw
  // bytes before any parser (each recurses per level) sees them. Always bounded: at most
  // kMaxBundleJsonDepth, the depth the readers are built to take.
  int max_json_depth = 64;
  // What one placed model may cost (BundleReadOptions says how each is counted).
  std::int64_t max_nodes = 5000;
  std::int64_t max_components = 5000;
  std::int64_t max_mesh_instances = 2000;
  std::int64_t max_model_bytes = std::int64_t(256) << 20;
};
inline constexpr int kMaxBundleJsonDepth = 256;

class BundleManager {
 public:
  static BundleManager& instance();
  ~BundleManager();
  BundleManager(const BundleManager&) = delete;
  BundleManager& operator=(const BundleManager&) = delete;

  // folder_address + "Android/": the base of a folder's bundles. The folder address ends
  // in '/'.
  static std::string base_of(std::string_view folder_address);

  // Done when the manifest of the folder at `base` is loaded or failed.
  Async<ManifestOutcome> request_manifest(std::string_view base);
  // The folder's manifest; null until a request for it succeeded.
  const Manifest* manifest(std::string_view base) const;
  // The manifest's hash for a bundle of the folder; not_found / invalid otherwise.
  Result<std::string> hash_of(std::string_view base, std::string_view bundle_name) const;
  // base + bundle name (percent-encoded), after the name checks.
  Result<std::string> bundle_url(std::string_view base, std::string_view bundle_name) const;
  // Whether the cache holds an intact copy of the bundle at the manifest's hash: the copy's
  // bytes are hashed again, and one that no longer matches is removed (so it is fetched
  // again) and counts as not cached. Needs the folder's manifest.
  Result<bool> is_cached(std::string_view base, std::string_view bundle_name);

  // Loads the bundle and every dependency its folder's manifest lists, then finds the asset.
  Async<AssetOutcome> load_asset(std::string_view base, std::string_view bundle_name, std::string_view asset_name);

  // A bundle of the folder already loaded in this run, else null.
  std::shared_ptr<const Bundle> loaded(std::string_view base, std::string_view bundle_name) const;
  // The remembered failure of a bundle of the folder, if any.
  const Error* failure(std::string_view base, std::string_view bundle_name) const;

  // The current folder: base := folder_address + "Android/". The operations below act on it.
  void set_base_address(std::string_view folder_address);
  const std::string& base_address() const { return base_; }
  Async<ManifestOutcome> request_manifest() { return request_manifest(base_); }
  const Manifest* manifest() const { return manifest(base_); }
  Result<std::string> hash_of(std::string_view bundle_name) const { return hash_of(base_, bundle_name); }
  Result<std::string> bundle_url(std::string_view bundle_name) const { return bundle_url(base_, bundle_name); }
  Async<AssetOutcome> load_asset(std::string_view bundle_name, std::string_view asset_name) {
    return load_asset(base_, bundle_name, asset_name);
  }
  std::shared_ptr<const Bundle> loaded(std::string_view bundle_name) const { return loaded(base_, bundle_name); }
  const Error* failure(std::string_view bundle_name) const { return failure(base_, bundle_name); }

  // The service does not answer in this run: stored manifests only (reset() clears it).
  void set_offline(bool offline) { offline_ = offline; }
  bool offline() const { return offline_; }
  // The app waits no longer for the service (its start's deadline passed): manifest requests
  // in flight are cancelled and answered as if the service had not answered (the stored
  // copies stand in), and later ones take the stored copies at once, as when offline.
  void stop_waiting_for_service();

  void set_limits(const BundleLimits& limits) { limits_ = limits; }
  const BundleLimits& limits() const { return limits_; }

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

  // Starts syncing, in the background, the copies stored since the last sync (poll() ends
  // it and then drops the versions they replace). sync_cache_now() waits for it.
  static constexpr std::chrono::milliseconds kSyncDelay{1000};
  void sync_cache();
  void sync_cache_now();

  // Forgets everything and cancels what is in flight (no callback of it runs), after syncing
  // what was stored. For tests and for quitting; the app never unloads bundles during a run.
  void reset();

  struct Impl;

 private:
  BundleManager();
  std::string base_;
  net::HttpOptions options_;
  BundleLimits limits_;
  bool offline_ = false;
  std::filesystem::path cache_root_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sv
