// The manager's manifests and queries, the cache's sync and the reset; loads are in
// bundle_loading.cpp.
#include "engine/assets/bundle_manager_impl.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "engine/assets/files.h"
#include "engine/assets/safe_name.h"
#include "engine/core/log.h"
#include "engine/net/url.h"

namespace sv {

namespace fs = std::filesystem;
using namespace bundle_manager_parts;

namespace bundle_manager_parts {

#ifndef SV_BUILD_ID
#define SV_BUILD_ID "unknown"
#endif
// What a refusal depends on besides the bytes: the reader (this build) and its settings. A
// refusal made under others is tried again.
std::string reading_key(const BundleLimits& limits) {
  return std::string("build ") + SV_BUILD_ID + ", json depth " + std::to_string(limits.max_json_depth) + ", nodes " +
         std::to_string(limits.max_nodes) + ", components " + std::to_string(limits.max_components) +
         ", mesh instances " + std::to_string(limits.max_mesh_instances) + ", model bytes " +
         std::to_string(limits.max_model_bytes);
}

namespace {
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// A folder address must not walk up or sideways on the server: no "." or ".." segments in
// its path, whatever their spelling ("%2E%2e" reaches the same folder as ".." behind many
// servers), and no encoded separators that would make new segments once decoded (a query
// or fragment has no business in a folder address either).
Result<void> check_folder_address(std::string_view base) {
  if (base.empty()) return make_error(ErrorKind::invalid, "no bundle base address set");
  std::string_view path = base;
  if (auto scheme = path.find("://"); scheme != std::string_view::npos) {
    path.remove_prefix(scheme + 3);
    auto slash = path.find('/');
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  auto refused = [&](const std::string& why) {
    return make_error(ErrorKind::refused_name, "bundle folder address " + std::string(base) + " " + why);
  };
  if (path.find_first_of("?#\\") != std::string_view::npos) return refused("has a query, a fragment or a backslash");
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view seg = path.substr(at, end - at);
    std::string decoded;
    for (std::size_t i = 0; i < seg.size(); ++i) {
      if (seg[i] == '%') {
        const int a = i + 1 < seg.size() ? hex_digit(seg[i + 1]) : -1;
        const int b = i + 2 < seg.size() ? hex_digit(seg[i + 2]) : -1;
        if (a < 0 || b < 0) return refused("has a broken percent escape");
        decoded.push_back(static_cast<char>(a * 16 + b));
        i += 2;
      } else {
        decoded.push_back(seg[i]);
      }
    }
    if (decoded == "." || decoded == "..")
      return refused("has a \"" + std::string(seg) + "\" segment");
    if (decoded.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
      return refused("has an encoded separator in \"" + std::string(seg) + "\"");
    at = end + 1;
  }
  return {};
}

// A bundle's address: the base and its name as one percent-encoded segment, so that a
// name with blanks or other reserved characters still makes a valid address.
std::string address_in(std::string_view base, std::string_view bundle_name) {
  return std::string(base) + net::encode_segment(bundle_name);
}

Error with_context(const Error& e, const std::string& context) {
  Error out = e;
  out.message = context + ": " + e.message;
  return out;
}


// No answer from the service, as opposed to an answer that says no: only then does a
// stored manifest stand in.
bool no_answer(const Error& e) {
  return e.no_answer || (e.kind == ErrorKind::http_status && e.status >= 500);
}

// A folder's manifest when the service does not answer and no stored copy can stand in:
// says whether there is none or what is wrong with the one there is.
Error unanswered_error(const std::string& base, const Error& stored) {
  Error e = make_error(ErrorKind::network,
                       stored.kind == ErrorKind::not_found
                           ? "manifest of " + base + ": the data service does not answer and no copy is stored"
                           : "manifest of " + base + ": the data service does not answer and the stored copy cannot be read: " +
                                 stored.message);
  e.no_answer = true;
  return e;
}

}  // namespace bundle_manager_parts

BundleManager& BundleManager::instance() {
  // Never destroyed: transfers in flight at exit are cancelled by the network layer itself,
  // and no static destructor can run a callback into a dead manager.
  static BundleManager* manager = new BundleManager();
  return *manager;
}

BundleManager::BundleManager() : impl_(std::make_unique<Impl>()) {}
BundleManager::~BundleManager() = default;

std::string BundleManager::base_of(std::string_view folder_address) {
  return std::string(folder_address) + std::string(kPlatformFolder) + "/";
}

void BundleManager::set_base_address(std::string_view folder_address) { base_ = base_of(folder_address); }

void BundleManager::set_cache_root(std::filesystem::path root) { cache_root_ = std::move(root); }

BundleManager::DownloadProgress BundleManager::download_progress() const {
  DownloadProgress out;
  for (auto& [address, p] : impl_->progress) {
    out.active = true;
    out.received += p.first;
    if (p.second > 0) out.total += p.second;
    if (out.name.empty()) out.name = address.substr(address.find_last_of('/') + 1);
  }
  return out;
}

DownloadCache BundleManager::cache() const {
  return cache_root_.empty() ? download_cache() : DownloadCache(cache_root_);
}

Async<ManifestOutcome> BundleManager::request_manifest(std::string_view base_view) {
  Async<ManifestOutcome> out;
  const std::string base(base_view);
  if (auto ok = check_folder_address(base); !ok) {
    out.complete({ok.error(), false, false});
    return out;
  }
  auto& folder = impl_->manifests[base];
  if (folder.manifest) {
    out.complete({{}, false, folder.stored});
    return out;
  }
  if (folder.unanswered) {
    out.complete({*folder.unanswered, false, false});
    return out;
  }
  const std::string url = base + std::string(kPlatformFolder);
  if (offline_) {
    if (auto stored = impl_->use_stored(*this, folder, url)) {
      out.complete({{}, false, true});
    } else {
      folder.unanswered = unanswered_error(base, stored.error());
      out.complete({*folder.unanswered, false, false});
    }
    return out;
  }
  folder.waiters.push_back(out);
  if (folder.loading) return out;
  folder.loading = true;
  const std::uint64_t gen = impl_->generation;
  net::HttpOptions options = options_;
  if (options.max_body_bytes < 0) options.max_body_bytes = limits_.max_manifest_bytes;
  folder.request = net::HttpRequest::get(
      url,
      [this, base, url, gen](Result<net::Response> r) {
        if (gen != impl_->generation) return;
        impl_->on_manifest(*this, base, url, std::move(r));
      },
      {}, options);
  return out;
}

// The service's answer for a folder's manifest (or why there is none), told to every waiter:
// the first of them downloaded it, the others share it.
void BundleManager::Impl::on_manifest(BundleManager& bm, const std::string& base, const std::string& url,
                                      Result<net::Response> r) {
  auto& f = manifests[base];
  f.loading = false;
  const ManifestOutcome outcome =
      r ? manifest_received(bm, f, base, url, r->body) : manifest_unanswered(bm, f, base, url, r.error());
  if (!outcome.ok()) log_warning("bundle manager: " + outcome.error.message);
  auto waiters = std::move(f.waiters);
  f.waiters.clear();
  for (std::size_t i = 0; i < waiters.size(); ++i) {
    ManifestOutcome o = outcome;
    o.downloaded = outcome.ok() && !outcome.stored && i == 0;
    waiters[i].complete(std::move(o));
  }
}

// A service that does not answer leaves the copy stored at an earlier start; one that
// answers with an error does not.
ManifestOutcome BundleManager::Impl::manifest_unanswered(BundleManager& bm, FolderManifest& f, const std::string& base,
                                                          const std::string& url, const Error& error) {
  ManifestOutcome outcome;
  outcome.error = with_context(error, "manifest of " + base);
  if (!no_answer(error)) return outcome;
  if (auto stored = use_stored(bm, f, url)) {
    log_warning("bundle manager: " + outcome.error.message + "; using the manifest stored at an earlier start");
    outcome.error = {};
    outcome.stored = true;
  } else {
    if (stored.error().kind != ErrorKind::not_found)
      outcome.error.message += "; the stored copy cannot be read: " + stored.error().message;
    f.unanswered = outcome.error;
  }
  return outcome;
}

ManifestOutcome BundleManager::Impl::manifest_received(BundleManager& bm, FolderManifest& f, const std::string& base,
                                                        const std::string& url, const std::string& body) {
  ManifestOutcome outcome;
  auto parsed = Manifest::parse(body, url);
  if (!parsed) {
    outcome.error = parsed.error();
    return outcome;
  }
  f.manifest = std::make_shared<const Manifest>(std::move(*parsed));
  // Kept for a start without the service; failing to keep it costs nothing now.
  DownloadCache store = bm.cache();
  if (auto kept = store.store_note(url, kStoredManifest, body); !kept)
    log_warning("bundle manager: cannot keep the manifest of " + base + ": " + kept.error().message);
  return outcome;
}

Result<void> BundleManager::Impl::use_stored(BundleManager& bm, FolderManifest& f, const std::string& url) {
  auto kept = bm.cache().read_note(url, kStoredManifest);
  if (!kept) return kept.error();
  auto parsed = Manifest::parse(*kept, url + " (stored)");
  if (!parsed) return parsed.error();
  f.manifest = std::make_shared<const Manifest>(std::move(*parsed));
  f.stored = true;
  return {};
}

void BundleManager::stop_waiting_for_service() {
  offline_ = true;
  for (auto& [base, f] : impl_->manifests) {
    if (!f.loading) continue;
    f.loading = false;
    f.request.cancel();
    ManifestOutcome outcome;
    if (auto stored = impl_->use_stored(*this, f, base + std::string(kPlatformFolder))) {
      log_warning("bundle manager: manifest of " + base + ": no answer in time; using the manifest stored at an earlier start");
      outcome.stored = true;
    } else {
      f.unanswered = unanswered_error(base, stored.error());
      outcome.error = *f.unanswered;
      log_warning("bundle manager: " + outcome.error.message);
    }
    auto waiters = std::move(f.waiters);
    f.waiters.clear();
    for (auto& w : waiters) w.complete(outcome);
  }
}

const Manifest* BundleManager::manifest(std::string_view base) const {
  auto it = impl_->manifests.find(base);
  return it == impl_->manifests.end() ? nullptr : it->second.manifest.get();
}

Result<std::string> BundleManager::bundle_url(std::string_view base, std::string_view bundle_name) const {
  if (auto ok = check_name(bundle_name, "bundle name"); !ok) return ok.error();
  if (auto ok = check_folder_address(base); !ok) return ok.error();
  return address_in(base, bundle_name);
}

Result<std::string> BundleManager::hash_of(std::string_view base, std::string_view bundle_name) const {
  if (auto ok = check_name(bundle_name, "bundle name"); !ok) return ok.error();
  const Manifest* m = manifest(base);
  if (!m)
    return make_error(ErrorKind::invalid,
                      "no manifest is loaded for " + std::string(base) + "; request the manifest first");
  return m->hash_of(bundle_name);
}

Result<bool> BundleManager::is_cached(std::string_view base, std::string_view bundle_name) {
  auto url = bundle_url(base, bundle_name);
  if (!url) return url.error();
  auto hash = hash_of(base, bundle_name);
  if (!hash) return hash.error();
  DownloadCache c = cache();
  if (!c.is_cached(*url, *hash)) return false;
  if (auto intact = c.verify(*url, *hash); !intact) {
    log_warning("bundle manager: " + intact.error().message + "; it will be downloaded again");
    return false;
  }
  return true;
}

std::shared_ptr<const Bundle> BundleManager::loaded(std::string_view base, std::string_view bundle_name) const {
  auto it = impl_->loaded.find(address_in(base, bundle_name));
  return it == impl_->loaded.end() ? nullptr : it->second;
}

const Error* BundleManager::failure(std::string_view base, std::string_view bundle_name) const {
  auto it = impl_->failed.find(address_in(base, bundle_name));
  return it == impl_->failed.end() ? nullptr : &it->second;
}

namespace {

Result<void> sync_roots(const std::vector<fs::path>& roots) {
  for (const auto& root : roots)
    if (auto ok = DownloadCache(root).sync(); !ok) return ok;
  return {};
}

std::vector<fs::path> roots_of(const BundleManager::Impl::Unsynced& entries) {
  std::vector<fs::path> roots;
  for (const auto& [key, hash] : entries)
    if (std::find(roots.begin(), roots.end(), key.first) == roots.end()) roots.push_back(key.first);
  return roots;
}

}  // namespace

void BundleManager::Impl::start_sync(BundleManager&) {
  Syncing s;
  s.covers = std::move(unsynced);
  unsynced.clear();
  s.result = run_async("cannot sync the download cache", [roots = roots_of(s.covers)] { return sync_roots(roots); });
  syncing = std::move(s);
}

void BundleManager::Impl::end_sync(BundleManager&, Syncing& done) {
  if (auto ok = done.result.get(); !ok) {
    // Not known to last: they stay beside their older versions for the next try.
    log_warning("bundle manager: " + ok.error().message);
    for (auto& [key, hash] : done.covers) unsynced.emplace(key, hash);
    return;
  }
  for (const auto& [key, hash] : done.covers)
    if (!unsynced.count(key)) DownloadCache(key.first).drop_older_versions(key.second, hash);
}

void BundleManager::sync_cache() {
  if (impl_->syncing || impl_->unsynced.empty()) return;
  impl_->start_sync(*this);
}

void BundleManager::sync_cache_now() {
  if (impl_->syncing) {
    impl_->syncing->result.wait();
    Impl::Syncing done = std::move(*impl_->syncing);
    impl_->syncing.reset();
    impl_->end_sync(*this, done);
  }
  if (impl_->unsynced.empty()) return;
  Impl::Syncing s;
  s.covers = std::move(impl_->unsynced);
  impl_->unsynced.clear();
  std::promise<Result<void>> ready;
  ready.set_value(sync_roots(roots_of(s.covers)));
  s.result = ready.get_future();
  impl_->end_sync(*this, s);
}

void BundleManager::reset() {
  auto old_manifests = std::move(impl_->manifests);
  auto old_fetching = std::move(impl_->fetching);
  auto old_storing = std::move(impl_->storing);
  impl_->manifests.clear();
  impl_->fetching.clear();
  impl_->storing.clear();
  impl_->queued.clear();
  impl_->downloading = 0;
  impl_->progress.clear();
  impl_->loaded.clear();
  impl_->failed.clear();
  impl_->temp_files_cleaned = false;
  offline_ = false;
  ++impl_->generation;
  const Error cancelled = make_error(ErrorKind::cancelled, "the bundle manager was reset");
  for (auto& [base, f] : old_manifests) {
    f.request.cancel();
    for (auto& w : f.waiters) w.complete({cancelled, false, false});
  }
  for (auto& [address, f] : old_fetching) {
    f->request.cancel();
    for (auto& [op, w] : f->waiters) w(cancelled);
  }
  // A check in progress finishes, then its file is dropped; a copy being put in place
  // finishes, so the cache holds the old version or the new one, never a part.
  for (auto& s : old_storing) {
    s.result.wait();
    if (auto r = s.result.get(); r) impl_->drop_temp(r->staged);
  }
  for (const auto& t : impl_->temps) DownloadCache::discard_staged(t);
  impl_->temps.clear();
  // Quitting: what this run stored is made to last before the manager forgets it.
  sync_cache_now();
}

}  // namespace sv
