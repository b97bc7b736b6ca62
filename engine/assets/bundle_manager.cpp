#include "engine/assets/bundle_manager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <atomic>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <span>

#include "engine/assets/bundle.h"
#include "engine/assets/files.h"
#include "engine/assets/safe_name.h"
#include "engine/assets/sha256.h"
#include "engine/core/log.h"
#include "engine/core/jobs.h"
#include "engine/core/thread.h"
#include "engine/net/http.h"
#include "engine/net/url.h"

namespace sv {

namespace fs = std::filesystem;

namespace {

// The name under which a folder's last good manifest is kept beside the cache.
constexpr std::string_view kStoredManifest = "manifest";
// The hash of a bundle's bytes that were refused, what read them, and why, kept beside its
// versions.
constexpr std::string_view kRefusedNote = "refused";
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

// A bundle's bytes as they arrived, shared by every load waiting for them. `staged` is the
// checked download waiting in the cache for its bytes to read as a bundle (empty for a copy
// that was cached already); `hash` is the version the bytes are.
struct Fetched {
  std::shared_ptr<const std::string> bytes;
  fs::path staged;
  std::string hash;
  // The bytes already read as a bundle, while their last chunks were still being hashed;
  // it counts only because the hash then matched.
  std::optional<Result<std::shared_ptr<Bundle>>> read;
};
using FetchDone = std::function<void(Result<Fetched>)>;

// A bundle's bytes written to its temporary file and hashed as they arrive, on the
// engine's workers (a serial queue each, so the hash and the write run side by side): the
// two together cost about as much as the transfer, so they run beside it rather than after
// it. With the size known (the manifest gives it) the network thread only copies each chunk
// into a buffer of that size and hands each stretch of kStep bytes over; the queues follow
// behind. The buffer is the bundle's bytes in memory afterwards: nothing is read back from
// the file. Without a size the network thread does all of it; without threads the queues
// run their work where it is posted, on the network thread.
class Incoming {
 public:
  // `actual` is the bytes' content hash, or why they could not be written.
  using Then = std::function<Result<Fetched>(Result<std::string> actual, std::string bytes)>;

  // Takes `fd`, the temporary file opened for writing.
  Incoming(int fd, fs::path file, std::size_t size) : buffered_(size > 0), fd_(fd), file_(std::move(file)) {
    // Reserved, not sized: the room is not written over before the bytes come, and the
    // network thread appends within it (no reallocation below the reserved size).
    if (buffered_) {
      bytes_.reserve(size);
      base_ = bytes_.data();
    }
  }
  ~Incoming() {
    stop_.store(true, std::memory_order_relaxed);
    hashing_.drain();
    writing_.drain();
    if (fd_ >= 0) ::close(fd_);
  }
  Incoming(const Incoming&) = delete;
  Incoming& operator=(const Incoming&) = delete;

  // Everything received, once the transfer is complete and before finish().
  std::span<const std::uint8_t> body() const {
    return {reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size()};
  }

  // Network thread, for each chunk as it is accepted.
  void add(std::string_view chunk) {
    if (!buffered_) {
      write(chunk);
      hash_.update(chunk);
      bytes_.append(chunk);
      return;
    }
    if (chunk.size() > bytes_.capacity() - received_) {
      // The transfer's bound is the size, so this cannot happen; were it to, the bytes are
      // not the bundle.
      overflow_.store(true, std::memory_order_relaxed);
      return;
    }
    bytes_.append(chunk);
    received_ += chunk.size();
    if (received_ - handed_ >= kStep) hand_over();
  }
  // Once the transfer is complete (the network thread is done with it): `then` runs with
  // the hash and the bytes when the last chunk is hashed and written, on a worker, and the
  // future holds its outcome.
  std::future<Result<Fetched>> finish(Then then) {
    std::future<Result<Fetched>> out = done_.get_future();
    if (!buffered_) {
      done_.set_value(then(result(), std::move(bytes_)));
      return out;
    }
    then_ = std::move(then);  // the queues' locks publish it to their work
    hand_over();
    hashing_.post([this] { part_done(); });
    writing_.post([this] {
      close_file();
      part_done();
    });
    return out;
  }

 private:
  // Bytes handed over at a time: a wake-up per network chunk would cost more than it hashes.
  static constexpr std::size_t kStep = std::size_t(256) << 10;

  // The bytes received since the last hand-over, to both queues.
  void hand_over() {
    const std::size_t from = handed_, to = received_;
    if (from == to) return;
    handed_ = to;
    hashing_.post([this, from, to] {
      if (!stop_.load(std::memory_order_relaxed)) hash_.update(std::string_view(base_ + from, to - from));
    });
    writing_.post([this, from, to] {
      if (!stop_.load(std::memory_order_relaxed)) write(std::string_view(base_ + from, to - from));
    });
  }
  void write(std::string_view chunk) {
    if (write_error_) return;
    auto ok = write_all(fd_, {reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()}, file_);
    if (!ok) write_error_ = ok.error();
  }
  void close_file() {
    if (fd_ < 0) return;
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && !write_error_)
      write_error_ = make_error(ErrorKind::io, "cannot close " + file_.string() + ": " + std::strerror(errno));
  }
  Result<std::string> result() {
    close_file();
    if (write_error_) return *write_error_;
    if (overflow_.load(std::memory_order_relaxed))
      return make_error(ErrorKind::invalid, file_.string() + ": the download grew past its size");
    return content_hash(hash_.finish());
  }
  // The second part to be done hands the outcome over; acq_rel makes the first one's work
  // (the hash, the file's state) visible to it.
  void part_done() {
    if (parts_left_.fetch_sub(1, std::memory_order_acq_rel) != 1 || stop_.load(std::memory_order_relaxed)) return;
    try {
      done_.set_value(then_(result(), std::move(bytes_)));
    } catch (...) {
      done_.set_exception(std::current_exception());
    }
    then_ = nullptr;
  }

  const bool buffered_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> overflow_{false};
  std::atomic<int> parts_left_{2};
  std::size_t received_ = 0;  // network thread
  std::size_t handed_ = 0;    // network thread
  // Appended to by the network thread; the queues read below what was handed to them
  // through base_, the reserved room's start (the string object itself is the network
  // thread's until the transfer is complete).
  std::string bytes_;
  const char* base_ = nullptr;
  Then then_;
  std::promise<Result<Fetched>> done_;
  int fd_ = -1;  // the writing queue's (or whoever does all)
  fs::path file_;
  std::optional<Error> write_error_;
  Sha256 hash_;  // the hashing queue's (or whoever does all)
  jobs::Serial hashing_;
  jobs::Serial writing_;
};
std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

struct BundleManager::Impl {
  struct FolderManifest {
    std::shared_ptr<const Manifest> manifest;
    bool loading = false;
    bool stored = false;
    std::optional<Error> unanswered;  // no answer and no stored copy: not asked again
    net::HttpRequest request;
    std::vector<Async<ManifestOutcome>> waiters;
  };
  struct Fetch {
    net::HttpRequest request;
    bool started = false;
    fs::path temp;  // where the transfer writes
    std::shared_ptr<Incoming> incoming;
    // What reading the bundle early needs: its name, and the addresses of every bundle it
    // depends on (read early only once all of them are loaded).
    std::string name;
    std::vector<std::string> dependencies;
    std::optional<Result<std::shared_ptr<Bundle>>> read;
    std::vector<std::pair<std::uint64_t, FetchDone>> waiters;  // by load operation
  };
  struct LoadOp {
    std::uint64_t id = 0;
    std::string base;
    std::shared_ptr<const Manifest> manifest;
    std::vector<std::string> order;  // dependencies first, the bundle last
    std::string asset;
    Async<AssetOutcome> out;
    int pending = 1;  // held by load_asset until every fetch is started
    bool ended = false;
    std::map<std::string, Fetched> fetched;
    std::map<std::string, Error> errors;
    bool delivered = false;
    void complete(AssetOutcome o) {
      if (delivered) return;
      delivered = true;
      out.complete(std::move(o));
    }
  };

  std::map<std::string, FolderManifest, std::less<>> manifests;  // by base address
  std::map<std::string, std::shared_ptr<Bundle>, std::less<>> loaded;  // by bundle address
  std::map<std::string, Error, std::less<>> failed;                    // by bundle address
  std::map<std::string, std::unique_ptr<Fetch>> fetching;             // by bundle address
  // Downloads being checked off the main thread; poll() hands them back.
  struct Storing {
    std::string address;
    std::future<Result<Fetched>> result;
    std::shared_ptr<Incoming> check;  // whose thread fulfils `result`
  };
  std::vector<Storing> storing;
  // New copies renamed into place since the last sync of the cache, by address (the
  // version to keep once it lasts), and the sync in progress with the copies it covers.
  // Keyed by cache root and address: the data folder may move between two syncs.
  using Unsynced = std::map<std::pair<fs::path, std::string>, std::string>;
  Unsynced unsynced;
  std::chrono::steady_clock::time_point last_commit{};
  struct Syncing {
    std::future<Result<void>> result;
    Unsynced covers;
  };
  std::optional<Syncing> syncing;
  // Temporary files this manager owns (downloads in flight, checked copies not yet read):
  // removed on reset, so quitting leaves none behind.
  std::set<fs::path> temps;
  // A few transfers at a time, each connection kept alive for the next: many at once
  // would each pay a TLS handshake and share the same bandwidth anyway.
  static constexpr int kMaxDownloads = 2;
  struct Queued {
    std::string address;
    std::string hash;
    std::uint64_t size = 0;
  };
  std::deque<Queued> queued;
  int downloading = 0;
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> progress;  // address: received, total
  bool temp_files_cleaned = false;
  std::uint64_t generation = 0;  // reset() bumps it; older callbacks then do nothing
  std::uint64_t next_op = 0;

  void fetch(BundleManager& bm, std::uint64_t op, const std::string& address, const ManifestEntry& entry,
             FetchDone done, std::string name = {}, std::vector<std::string> dependencies = {});
  void on_fetched(BundleManager& bm, const std::string& address, const std::string& hash, const fs::path& temp,
                  Result<net::Response> result);
  void deliver(BundleManager& bm, const std::string& address, const std::string& hash, Result<Fetched> outcome);
  void start_downloads(BundleManager& bm);
  // The copy of a folder's manifest kept at the last start that fetched it, for a service
  // that does not answer: not_found when there is none, else why it cannot be read.
  Result<void> use_stored(BundleManager& bm, FolderManifest& f, const std::string& url);
  void end_early(BundleManager& bm, const std::shared_ptr<LoadOp>& op);
  void finish(BundleManager& bm, const std::shared_ptr<LoadOp>& op);
  bool busy() const { return !fetching.empty() || !storing.empty() || !queued.empty(); }
  void start_sync(BundleManager& bm);
  // Drops the versions the synced copies replace, unless a newer copy of the address came
  // in meanwhile (that one waits for the next sync).
  void end_sync(BundleManager& bm, Syncing& done);
  // An earlier version of `address` than `not_this`, read and checked, if the cache has one.
  std::optional<Fetched> earlier_version(const DownloadCache& cache, const std::string& address,
                                         const std::string& not_this);
  // Removes a temporary file this manager still owns (one being committed is not).
  void drop_temp(const fs::path& p) {
    if (!p.empty() && temps.erase(p)) DownloadCache::discard_staged(p);
  }
};

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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

// std::async for work that returns a Result: when no thread can be started, the future
// holds that error (after `what`) instead of an exception leaving the frame.
template <class F>
auto run_async(const std::string& what, F work) -> std::future<decltype(work())> {
  using R = decltype(work());
  auto started = start_async(std::move(work));
  if (started) return std::move(*started);
  std::promise<R> failed;
  failed.set_value(R(with_context(started.error(), what)));
  return failed.get_future();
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

}  // namespace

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
  auto use_stored = [this, url](Impl::FolderManifest& f) { return impl_->use_stored(*this, f, url); };
  if (offline_) {
    if (auto stored = use_stored(folder)) {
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
      [this, base, url, gen, use_stored](Result<net::Response> r) {
        if (gen != impl_->generation) return;
        auto& f = impl_->manifests[base];
        f.loading = false;
        ManifestOutcome outcome;
        const DownloadCache store = cache();
        if (!r) {
          outcome.error = with_context(r.error(), "manifest of " + base);
          if (no_answer(r.error())) {
            if (auto stored = use_stored(f)) {
              log_warning("bundle manager: " + outcome.error.message + "; using the manifest stored at an earlier start");
              outcome.error = {};
              outcome.stored = true;
            } else {
              if (stored.error().kind != ErrorKind::not_found)
                outcome.error.message += "; the stored copy cannot be read: " + stored.error().message;
              f.unanswered = outcome.error;
            }
          }
        } else {
          auto parsed = Manifest::parse(r->body, url);
          if (!parsed) {
            outcome.error = parsed.error();
          } else {
            f.manifest = std::make_shared<const Manifest>(std::move(*parsed));
            // Kept for a start without the service; failing to keep it costs nothing now.
            DownloadCache writable = store;
            if (auto kept = writable.store_note(url, kStoredManifest, r->body); !kept)
              log_warning("bundle manager: cannot keep the manifest of " + base + ": " + kept.error().message);
          }
        }
        if (!outcome.ok()) log_warning("bundle manager: " + outcome.error.message);
        auto waiters = std::move(f.waiters);
        f.waiters.clear();
        for (std::size_t i = 0; i < waiters.size(); ++i) {
          ManifestOutcome o = outcome;
          o.downloaded = outcome.ok() && !outcome.stored && i == 0;
          waiters[i].complete(std::move(o));
        }
      },
      {}, options);
  return out;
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

Async<AssetOutcome> BundleManager::load_asset(std::string_view base_view, std::string_view bundle_name,
                                              std::string_view asset_name) {
  Async<AssetOutcome> out;
  auto fail = [&](Error e) {
    out.complete({std::move(e), nullptr, nullptr});
    return out;
  };
  if (auto ok = check_name(bundle_name, "bundle name"); !ok) return fail(ok.error());
  const std::string base(base_view);
  if (auto ok = check_folder_address(base); !ok) return fail(ok.error());
  auto folder = impl_->manifests.find(base);
  if (folder == impl_->manifests.end() || !folder->second.manifest)
    return fail(make_error(ErrorKind::invalid, "cannot load bundle " + std::string(bundle_name) +
                                                   ": no manifest is loaded for " + base));
  auto manifest = folder->second.manifest;
  const std::string name(bundle_name);
  auto deps = manifest->all_dependencies(name);
  if (!deps) return fail(deps.error());
  // The longest chain below the bundle: `deps` lists each bundle after its own dependencies.
  {
    std::map<std::string, int, std::less<>> depth;
    auto depth_of = [&](const std::string& n) {
      int d = 0;
      if (const ManifestEntry* e = manifest->find(n))
        for (const auto& dep : e->dependencies) d = std::max(d, depth[dep] + 1);
      return d;
    };
    for (const auto& n : *deps) depth[n] = depth_of(n);
    const int longest = depth_of(name);
    if (limits_.max_dependency_depth > 0 && longest > limits_.max_dependency_depth)
      return fail(make_error(ErrorKind::invalid, "bundle " + name + " has a dependency chain " +
                                                     std::to_string(longest) + " deep; at most " +
                                                     std::to_string(limits_.max_dependency_depth) + " is allowed"));
  }
  if (limits_.max_dependency_count > 0 && deps->size() > static_cast<std::size_t>(limits_.max_dependency_count))
    return fail(make_error(ErrorKind::invalid, "bundle " + name + " needs " + std::to_string(deps->size()) +
                                                   " dependencies; at most " +
                                                   std::to_string(limits_.max_dependency_count) + " are allowed"));

  auto op = std::make_shared<Impl::LoadOp>();
  op->id = ++impl_->next_op;
  op->base = base;
  op->manifest = manifest;
  op->order = std::move(*deps);
  op->order.push_back(name);
  op->asset = std::string(asset_name);
  op->out = out;
  for (const auto& n : op->order)  // the manifest checked them too; this is the boundary
    if (auto ok = check_name(n, "dependency name"); !ok) return fail(ok.error());

  // A bundle of the chain that already failed in this run fails the load at once.
  for (const auto& n : op->order)
    if (auto f = impl_->failed.find(address_in(base, n)); f != impl_->failed.end()) {
      op->errors[n] = f->second;
      impl_->finish(*this, op);
      return out;
    }
  for (const auto& n : op->order) {
    const std::string address = address_in(base, n);
    if (impl_->loaded.count(address)) continue;
    const ManifestEntry* entry = manifest->find(n);
    if (!entry) {
      op->errors[n] = manifest->hash_of(n).error();
      impl_->end_early(*this, op);
      return out;
    }
    ++op->pending;
    std::vector<std::string> dependencies;
    if (auto all = manifest->all_dependencies(n))
      for (const auto& d : *all) dependencies.push_back(address_in(base, d));
    impl_->fetch(*this, op->id, address, *entry, [this, op, n](Result<Fetched> r) {
      --op->pending;
      if (op->ended) return;
      if (r) {
        op->fetched[n] = std::move(*r);
      } else {
        op->errors[n] = r.error();
        impl_->end_early(*this, op);  // the rest of the chain cannot help any more
        return;
      }
      if (op->pending == 0) impl_->finish(*this, op);
    }, n, std::move(dependencies));
    if (op->ended) return out;
  }
  if (--op->pending == 0 && !op->ended) impl_->finish(*this, op);
  return out;
}

void BundleManager::Impl::end_early(BundleManager& bm, const std::shared_ptr<LoadOp>& op) {
  if (op->ended) return;
  finish(bm, op);
  // Transfers for this load alone stop: queued ones never start, running ones are cancelled.
  bool freed = false;
  for (auto it = fetching.begin(); it != fetching.end();) {
    Fetch& f = *it->second;
    std::erase_if(f.waiters, [&](const auto& p) { return p.first == op->id; });
    if (!f.waiters.empty()) {
      ++it;
      continue;
    }
    if (f.started && f.request.active()) {
      f.request.cancel();
      drop_temp(f.temp);
      progress.erase(it->first);
      --downloading;
      freed = true;
    } else if (f.started) {
      ++it;  // already being checked off the main thread; deliver() drops it
      continue;
    }
    it = fetching.erase(it);
  }
  if (freed) start_downloads(bm);
}

std::optional<Fetched> BundleManager::Impl::earlier_version(const DownloadCache& cache, const std::string& address,
                                                            const std::string& not_this) {
  for (const auto& hash : cache.versions(address)) {
    if (hash == not_this) continue;
    auto path = cache.path_for(address, hash);
    if (!path) continue;
    auto text = read_file_text(*path);
    if (!text || content_hash(span_of(*text)) != hash) continue;
    return Fetched{std::make_shared<const std::string>(std::move(*text)), {}, hash, {}};
  }
  return std::nullopt;
}

void BundleManager::Impl::fetch(BundleManager& bm, std::uint64_t op, const std::string& address,
                                const ManifestEntry& entry, FetchDone done, std::string name,
                                std::vector<std::string> dependencies) {
  if (auto it = fetching.find(address); it != fetching.end()) {
    it->second->waiters.emplace_back(op, std::move(done));
    return;
  }
  DownloadCache cache = bm.cache();
  if (!temp_files_cleaned) {
    cache.remove_temp_files();  // left by a run that was killed mid-download
    temp_files_cleaned = true;
  }
  if (cache.is_cached(address, entry.hash)) {
    auto path = cache.path_for(address, entry.hash);
    auto text = path ? read_file_text(*path) : Result<std::string>(path.error());
    if (text && content_hash(span_of(*text)) == entry.hash) {
      done(Fetched{std::make_shared<const std::string>(std::move(*text)), {}, entry.hash, {}});
      return;
    }
    // A damaged or unreadable copy is removed and downloaded again below.
    log_warning("bundle manager: the cached copy of " + address +
                (text ? " no longer matches its hash" : " cannot be read: " + text.error().message) +
                "; downloading it again");
    cache.remove_version(address, entry.hash);
  }
  // These very bytes were refused at an earlier start (they matched their hash but did not
  // read, or lacked their asset): the same bytes would be refused again, so they are not
  // fetched again until the manifest names other ones.
  const std::string refusal_key = entry.hash + "\n" + reading_key(bm.limits_) + "\n";
  if (auto refused = cache.read_note(address, kRefusedNote); refused && refused->starts_with(refusal_key)) {
    const std::string reason = refused->substr(refusal_key.size());
    if (auto earlier = earlier_version(cache, address, entry.hash)) {
      log_warning("bundle manager: " + reason + " (refused at an earlier start); loading the copy cached earlier (" +
                  earlier->hash + ")");
      done(std::move(*earlier));
    } else {
      done(make_error(ErrorKind::invalid, reason + " (refused at an earlier start)"));
    }
    return;
  }
  auto f = std::make_unique<Fetch>();
  f->waiters.emplace_back(op, std::move(done));
  f->name = std::move(name);
  f->dependencies = std::move(dependencies);
  fetching[address] = std::move(f);
  queued.push_back({address, entry.hash, entry.size});
  start_downloads(bm);
}

void BundleManager::Impl::start_downloads(BundleManager& bm) {
  while (downloading < kMaxDownloads && !queued.empty()) {
    Queued q = std::move(queued.front());
    queued.pop_front();
    auto it = fetching.find(q.address);
    if (it == fetching.end() || it->second->started) continue;
    DownloadCache cache = bm.cache();
    auto temp = cache.temp_path_for(q.address);
    if (!temp) {
      deliver(bm, q.address, q.hash, temp.error());
      continue;
    }
    // Created here, not on the hashing thread: dropping the file (a cancel, a failure) must
    // find it. O_NOFOLLOW: the file is ours, never a link planted in its place.
    const int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      deliver(bm, q.address, q.hash,
              make_error(ErrorKind::io, "cannot create " + temp->string() + ": " + std::strerror(errno)));
      continue;
    }
    temps.insert(*temp);
    it->second->started = true;
    it->second->temp = *temp;
    ++downloading;
    const std::uint64_t gen = generation;
    net::Request request;
    request.url = q.address;
    request.options = bm.options_;
    // The manifest says how big the bundle is; an answer that grows past that is not it.
    if (request.options.max_body_bytes < 0)
      request.options.max_body_bytes = q.size > 0 ? static_cast<std::int64_t>(q.size) : bm.limits_.max_bundle_bytes;
    // The manifest's size, when it gives one, is the whole body; a claim past what a
    // bundle is likely to be grows the buffer as the bytes come instead.
    const std::size_t size = q.size <= (64u << 20) ? static_cast<std::size_t>(q.size) : 0;
    auto incoming = std::make_shared<Incoming>(fd, *temp, size);
    request.tap = [incoming](std::string_view chunk) { incoming->add(chunk); };
    it->second->incoming = incoming;
    progress[q.address] = {0, -1};
    it->second->request = net::HttpRequest::send(
        std::move(request),
        [&bm, address = q.address, hash = q.hash, path = *temp, gen](Result<net::Response> r) {
          if (gen != bm.impl_->generation) return;
          --bm.impl_->downloading;
          bm.impl_->progress.erase(address);
          bm.impl_->on_fetched(bm, address, hash, path, std::move(r));
          bm.impl_->start_downloads(bm);
        },
        [&bm, address = q.address, gen](std::int64_t received, std::int64_t total) {
          if (gen != bm.impl_->generation) return;
          if (auto p = bm.impl_->progress.find(address); p != bm.impl_->progress.end()) p->second = {received, total};
        });
  }
}

void BundleManager::Impl::on_fetched(BundleManager& bm, const std::string& address, const std::string& hash,
                                     const fs::path& temp, Result<net::Response> result) {
  if (!result) {
    drop_temp(temp);
    return deliver(bm, address, hash, result.error());
  }
  auto f = fetching.find(address);
  if (f == fetching.end() || !f->second->incoming) {
    drop_temp(temp);
    return;
  }
  // The bytes were hashed and kept as they arrived: once the last chunk is hashed, checking
  // them is a comparison, and the copy is synced later with the others of the same run (see
  // sync_cache). poll() hands the outcome back.
  std::shared_ptr<Incoming> in = std::move(f->second->incoming);
  // Reading the bundle here, while the hash and the write catch up on their threads, takes
  // the read off the wait for them. Unchecked bytes are read with the same care as any
  // others (the reader trusts nothing), and the outcome is used only if the hash matches.
  if (Fetch& fe = *f->second; !fe.name.empty()) {
    BundleReadOptions options;
    bool ready = true;
    for (const auto& d : fe.dependencies) {
      auto l = loaded.find(d);
      if (l == loaded.end()) {
        ready = false;
        break;
      }
      options.dependencies.push_back(l->second);
    }
    if (ready) fe.read = read_bundle(in->body(), fe.name, options);
  }
  auto checked = in->finish([cache = bm.cache(), address, hash, temp](Result<std::string> actual,
                                                                      std::string bytes) mutable -> Result<Fetched> {
                       if (!actual) {
                         DownloadCache::discard_staged(temp);
                         return actual.error();
                       }
                       auto staged = cache.stage_checked(address, hash, temp, *actual);
                       if (!staged) return staged.error();
                       return Fetched{std::make_shared<const std::string>(std::move(bytes)), *staged, hash, {}};
                     });
  storing.push_back({address, std::move(checked), std::move(in)});
}

void BundleManager::Impl::deliver(BundleManager& bm, const std::string& address, const std::string& hash,
                                  Result<Fetched> outcome) {
  auto it = fetching.find(address);
  if (it == fetching.end()) {
    if (outcome) drop_temp(outcome->staged);
    return;
  }
  // The handle may die at the end of a callback of its own; the network layer allows that.
  std::unique_ptr<Fetch> entry = std::move(it->second);
  fetching.erase(it);
  if (!outcome) {
    if (auto earlier = earlier_version(bm.cache(), address, hash)) {
      log_warning("bundle manager: " + outcome.error().message + "; loading the copy cached earlier (" +
                  earlier->hash + ")");
      outcome = std::move(*earlier);
    } else {
      failed[address] = outcome.error();
      log_warning("bundle manager: " + outcome.error().message);
    }
  }
  if (entry->waiters.empty() && outcome) drop_temp(outcome->staged);
  if (outcome && !outcome->staged.empty() && entry->read) outcome->read = std::move(entry->read);
  for (auto& [op, w] : entry->waiters) w(outcome);
}

void BundleManager::poll() {
  auto& list = impl_->storing;
  const std::uint64_t gen = impl_->generation;
  if (impl_->syncing && impl_->syncing->result.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    Impl::Syncing done = std::move(*impl_->syncing);
    impl_->syncing.reset();
    impl_->end_sync(*this, done);
  }
  // Copies made in a burst are synced together once the burst is over.
  if (!impl_->unsynced.empty() && !impl_->syncing && !impl_->busy() &&
      std::chrono::steady_clock::now() - impl_->last_commit >= kSyncDelay)
    impl_->start_sync(*this);
  if (list.empty()) return;
  for (std::size_t i = 0; i < list.size();) {
    if (list[i].result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      ++i;
      continue;
    }
    Impl::Storing done = std::move(list[i]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    Result<Fetched> r = done.result.get();
    // A failed check leaves no new version in the cache, so any version there is earlier.
    impl_->deliver(*this, done.address, r ? r->hash : std::string(), std::move(r));
    if (gen != impl_->generation) return;  // a waiter reset the manager
  }
}

void BundleManager::Impl::finish(BundleManager& bm, const std::shared_ptr<LoadOp>& op) {
  if (op->ended) return;
  op->ended = true;
  const std::string& bundle_name = op->order.back();
  auto release = [&] {
    for (auto& [n, f] : op->fetched) drop_temp(f.staged);
    op->fetched.clear();
  };
  auto fail = [&](const std::string& name, const Error& e) {
    release();
    op->complete({name == bundle_name ? e : with_context(e, "dependency " + name + " of bundle " + bundle_name),
                      nullptr, nullptr});
  };
  for (const auto& n : op->order)
    if (auto e = op->errors.find(n); e != op->errors.end()) return fail(n, e->second);

  // Dependencies are read first, so references into them resolve.
  DownloadCache cache = bm.cache();
  for (const auto& n : op->order) {
    const std::string address = address_in(op->base, n);
    if (loaded.count(address)) continue;
    if (auto f = failed.find(address); f != failed.end()) return fail(n, f->second);
    BundleReadOptions options;
    options.max_json_depth = std::clamp(bm.limits_.max_json_depth, 1, kMaxBundleJsonDepth);
    options.max_nodes = bm.limits_.max_nodes;
    options.max_components = bm.limits_.max_components;
    options.max_mesh_instances = bm.limits_.max_mesh_instances;
    options.max_model_bytes = bm.limits_.max_model_bytes;
    auto deps = op->manifest->all_dependencies(n);
    if (deps)
      for (const auto& d : *deps)
        if (auto l = loaded.find(address_in(op->base, d)); l != loaded.end()) options.dependencies.push_back(l->second);
    auto slot = op->fetched.find(n);
    if (slot == op->fetched.end()) return fail(n, make_error(ErrorKind::invalid, "bundle " + n + " never arrived"));
    Fetched got = std::move(slot->second);
    op->fetched.erase(slot);
    auto read = got.read ? std::move(*got.read) : read_bundle(span_of(*got.bytes), n, options);
    // A new copy of the bundle asked for must hold the asset asked for before it may replace
    // the copy cached before: one that reads but lacks it is refused like one that does not
    // read.
    if (read && !got.staged.empty() && n == bundle_name && !(*read)->asset(op->asset))
      read = make_error(ErrorKind::not_found, "bundle " + n + " (" + got.hash + ") has no asset \"" + op->asset + "\"");
    if (!read) {
      if (got.staged.empty()) {
        // A cached copy that no longer reads (a reader grown stricter, say) is of no use:
        // the next start downloads the bundle again.
        cache.remove_version(address, got.hash);
      } else {
        drop_temp(got.staged);  // the copy cached before stays, and stands in if it reads
        // Remembered beside the cache, so the next start does not fetch the same bytes.
        if (auto kept = cache.store_note(address, kRefusedNote,
                                         got.hash + "\n" + reading_key(bm.limits_) + "\n" + read.error().message);
            !kept)
          log_warning("bundle manager: " + kept.error().message);
        if (auto earlier = earlier_version(cache, address, got.hash)) {
          log_warning("bundle manager: " + read.error().message + "; loading the copy cached earlier (" +
                      earlier->hash + ")");
          read = read_bundle(span_of(*earlier->bytes), n, options);
        }
      }
    } else if (!got.staged.empty()) {
      // Read successfully: now it goes in place, beside the older version until the next
      // sync. A copy that cannot be put in place is fetched again at the next start; the
      // bundle itself was read and serves this run.
      temps.erase(got.staged);
      if (auto stored = cache.commit_staged(address, got.hash, got.staged, DownloadCache::Durability::batched)) {
        unsynced[{cache.root(), address}] = got.hash;
        last_commit = std::chrono::steady_clock::now();
      } else {
        log_warning("bundle manager: " + stored.error().message);
      }
    }
    if (!read) {
      failed[address] = read.error();
      log_warning("bundle manager: " + read.error().message);
      return fail(n, read.error());
    }
    loaded[address] = *read;
  }
  release();
  const std::shared_ptr<Bundle>& b = loaded[address_in(op->base, bundle_name)];
  const Node* asset = b->asset(op->asset);
  AssetOutcome outcome{{}, asset, b};
  if (!asset)
    outcome.error = make_error(ErrorKind::not_found, "bundle " + bundle_name + " has no asset \"" + op->asset + "\"");
  op->complete(std::move(outcome));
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
