// Part of the bundle manager (engine/assets/bundle_manager.h); not a public header.
//
// The manager's state (BundleManager::Impl), what a download delivers (Fetched), the
// download's stream (Incoming, bundle_download.cpp) and the helpers its parts share. The
// parts: bundle_manager.cpp (manifests, queries, the cache's sync, reset),
// bundle_loading.cpp (loads, downloads, checks), bundle_download.cpp.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/bundle.h"
#include "engine/assets/bundle_manager.h"
#include "engine/assets/sha256.h"
#include "engine/core/jobs.h"
#include "engine/core/thread.h"
#include "engine/net/http.h"

namespace sv {
namespace bundle_manager_parts {

// The name under which a folder's last good manifest is kept beside the cache.
inline constexpr std::string_view kStoredManifest = "manifest";
// The hash of a bundle's bytes that were refused, what read them, and why, kept beside its
// versions.
inline constexpr std::string_view kRefusedNote = "refused";

// What a refusal depends on besides the bytes: the reader (this build) and its settings. A
// refusal made under others is tried again.
std::string reading_key(const BundleLimits& limits);

inline std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A folder address must not walk up or sideways on the server (see its definition).
Result<void> check_folder_address(std::string_view base);
// A bundle's address: the base and its name as one percent-encoded segment, so that a
// name with blanks or other reserved characters still makes a valid address.
std::string address_in(std::string_view base, std::string_view bundle_name);
Error with_context(const Error& e, const std::string& context);
// No answer from the service, as opposed to an answer that says no: only then does a
// stored manifest stand in.
bool no_answer(const Error& e);
// A folder's manifest when the service does not answer and no stored copy can stand in:
// says whether there is none or what is wrong with the one there is.
Error unanswered_error(const std::string& base, const Error& stored);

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

// A bundle's bytes as they arrived, shared by every load waiting for them. `staged` is the
// checked download waiting in the cache for its bytes to read as a bundle (empty for a copy
// that was cached already); `hash` is the version the bytes are.
struct Fetched {
  std::shared_ptr<const std::string> bytes;
  std::filesystem::path staged;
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
  Incoming(int fd, std::filesystem::path file, std::size_t size);
  ~Incoming();
  Incoming(const Incoming&) = delete;
  Incoming& operator=(const Incoming&) = delete;

  // Everything received, once the transfer is complete and before finish().
  std::span<const std::uint8_t> body() const {
    return {reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size()};
  }

  // Network thread, for each chunk as it is accepted.
  void add(std::string_view chunk);
  // Once the transfer is complete (the network thread is done with it): `then` runs with
  // the hash and the bytes when the last chunk is hashed and written, on a worker, and the
  // future holds its outcome.
  std::future<Result<Fetched>> finish(Then then);

 private:
  // Bytes handed over at a time: a wake-up per network chunk would cost more than it hashes.
  static constexpr std::size_t kStep = std::size_t(256) << 10;

  // The bytes received since the last hand-over, to both queues.
  void hand_over();
  void write(std::string_view chunk);
  void close_file();
  Result<std::string> result();
  // The second part to be done hands the outcome over.
  void part_done();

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
  std::filesystem::path file_;
  std::optional<Error> write_error_;
  Sha256 hash_;  // the hashing queue's (or whoever does all)
  jobs::Serial hashing_;
  jobs::Serial writing_;
};

}  // namespace bundle_manager_parts

struct BundleManager::Impl {
  using Fetched = bundle_manager_parts::Fetched;
  using FetchDone = bundle_manager_parts::FetchDone;
  using Incoming = bundle_manager_parts::Incoming;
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
    std::filesystem::path temp;  // where the transfer writes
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
  using Unsynced = std::map<std::pair<std::filesystem::path, std::string>, std::string>;
  Unsynced unsynced;
  std::chrono::steady_clock::time_point last_commit{};
  struct Syncing {
    std::future<Result<void>> result;
    Unsynced covers;
  };
  std::optional<Syncing> syncing;
  // Temporary files this manager owns (downloads in flight, checked copies not yet read):
  // removed on reset, so quitting leaves none behind.
  std::set<std::filesystem::path> temps;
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
  void on_fetched(BundleManager& bm, const std::string& address, const std::string& hash, const std::filesystem::path& temp,
                  Result<net::Response> result);
  void deliver(BundleManager& bm, const std::string& address, const std::string& hash, Result<Fetched> outcome);
  void start_downloads(BundleManager& bm);
  // The copy of a folder's manifest kept at the last start that fetched it, for a service
  // that does not answer: not_found when there is none, else why it cannot be read.
  Result<void> use_stored(BundleManager& bm, FolderManifest& f, const std::string& url);
  void on_manifest(BundleManager& bm, const std::string& base, const std::string& url, Result<net::Response> r);
  ManifestOutcome manifest_unanswered(BundleManager& bm, FolderManifest& f, const std::string& base,
                                      const std::string& url, const Error& error);
  ManifestOutcome manifest_received(BundleManager& bm, FolderManifest& f, const std::string& base,
                                    const std::string& url, const std::string& body);
  Result<std::shared_ptr<LoadOp>> new_load(const BundleManager& bm, std::string_view base, std::string_view bundle_name,
                                           std::string_view asset_name);
  void fetch_chain(BundleManager& bm, const std::shared_ptr<LoadOp>& op);
  void end_early(BundleManager& bm, const std::shared_ptr<LoadOp>& op);
  void finish(BundleManager& bm, const std::shared_ptr<LoadOp>& op);
  // Refuses a chain of dependencies deeper or longer than the limits allow.
  Result<void> check_chain(const BundleManager& bm, const Manifest& manifest, const std::string& name,
                           const std::vector<std::string>& deps) const;
  // How bundle `n` of a load is read: the manager's limits, its dependencies as loaded.
  BundleReadOptions read_options(const BundleManager& bm, const LoadOp& op, const std::string& n) const;
  // What reading a copy means for the cache: a new copy that read goes in place; one that
  // did not is remembered as refused and the copy cached earlier is read instead; a cached
  // copy that no longer reads is removed.
  void settle(BundleManager& bm, DownloadCache& cache, const std::string& address, const std::string& n,
              const Fetched& got, Result<std::shared_ptr<Bundle>>& read, const BundleReadOptions& options);
  bool busy() const { return !fetching.empty() || !storing.empty() || !queued.empty(); }
  void start_sync(BundleManager& bm);
  // Drops the versions the synced copies replace, unless a newer copy of the address came
  // in meanwhile (that one waits for the next sync).
  void end_sync(BundleManager& bm, Syncing& done);
  // An earlier version of `address` than `not_this`, read and checked, if the cache has one.
  std::optional<Fetched> earlier_version(const DownloadCache& cache, const std::string& address,
                                         const std::string& not_this);
  // Removes a temporary file this manager still owns (one being committed is not).
  void drop_temp(const std::filesystem::path& p) {
    if (!p.empty() && temps.erase(p)) DownloadCache::discard_staged(p);
  }
};

}  // namespace sv
