#include "engine/assets/bundle_manager.h"

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <span>

#include "engine/assets/bundle.h"
#include "engine/assets/files.h"
#include "engine/assets/safe_name.h"
#include "engine/core/log.h"
#include "engine/net/http.h"
#include "engine/net/url.h"

namespace sv {

// A bundle's bytes, shared by every load waiting for them.
using Bytes = std::shared_ptr<const std::string>;
using FetchDone = std::function<void(Result<Bytes>)>;

struct BundleManager::Impl {
  struct FolderManifest {
    std::shared_ptr<const Manifest> manifest;
    bool loading = false;
    net::HttpRequest request;
    std::vector<Async<ManifestOutcome>> waiters;
  };
  struct Fetch {
    net::HttpRequest request;
    std::vector<FetchDone> waiters;
  };
  struct LoadOp {
    std::string base;
    std::shared_ptr<const Manifest> manifest;
    std::vector<std::string> order;  // dependencies first, the bundle last
    std::string asset;
    Async<AssetOutcome> out;
    int pending = 1;  // held by load_asset until every fetch is started
    std::map<std::string, Bytes> bytes;
    std::map<std::string, Error> errors;
  };

  std::map<std::string, FolderManifest> manifests;           // by base address
  std::map<std::string, std::shared_ptr<Bundle>> loaded;     // by bundle address
  std::map<std::string, Error> failed;                       // by bundle address
  std::map<std::string, std::unique_ptr<Fetch>> fetching;    // by bundle address
  // Downloads being checked and stored off the main thread; poll() hands them back.
  struct Storing {
    std::string address;
    std::future<Result<Bytes>> result;
  };
  std::vector<Storing> storing;
  // A few transfers at a time, each connection kept alive for the next: many at once
  // would each pay a TLS handshake and share the same bandwidth anyway.
  static constexpr int kMaxDownloads = 2;
  std::deque<std::pair<std::string, std::string>> queued;  // address, hash
  int downloading = 0;
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> progress;  // address: received, total
  bool temp_files_cleaned = false;
  std::uint64_t generation = 0;  // reset() bumps it; older callbacks then do nothing

  void fetch(BundleManager& bm, const std::string& address, const std::string& hash, FetchDone done);
  void on_fetched(BundleManager& bm, const std::string& address, const std::string& hash,
                  Result<net::Response> result);
  void deliver(const std::string& address, Result<Bytes> outcome);
  void start_downloads(BundleManager& bm);
  void finish(const std::shared_ptr<LoadOp>& op);
};

namespace {

// A folder address must not walk up or sideways on the server: no "." or ".." segments in
// its path (a query or fragment has no business in a folder address either).
Result<void> check_folder_address(std::string_view base) {
  if (base.empty()) return make_error(ErrorKind::invalid, "no bundle base address set");
  std::string_view path = base;
  if (auto scheme = path.find("://"); scheme != std::string_view::npos) {
    path.remove_prefix(scheme + 3);
    auto slash = path.find('/');
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  if (path.find_first_of("?#\\") != std::string_view::npos)
    return make_error(ErrorKind::refused_name, "bundle folder address " + std::string(base) +
                                                   " has a query, a fragment or a backslash");
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    std::string_view seg = path.substr(at, end - at);
    if (seg == "." || seg == ".." || seg == "%2e" || seg == "%2E" || seg == "%2e%2e" || seg == "%2E%2E" ||
        seg == ".%2e" || seg == "%2e." || seg == ".%2E" || seg == "%2E.")
      return make_error(ErrorKind::refused_name,
                        "bundle folder address " + std::string(base) + " has a \"" + std::string(seg) + "\" segment");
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

}  // namespace

BundleManager& BundleManager::instance() {
  // Never destroyed: transfers in flight at exit are cancelled by the network layer itself,
  // and no static destructor can run a callback into a dead manager.
  static BundleManager* manager = new BundleManager();
  return *manager;
}

BundleManager::BundleManager() : impl_(std::make_unique<Impl>()) {}
BundleManager::~BundleManager() = default;

void BundleManager::set_base_address(std::string_view folder_address) {
  base_ = std::string(folder_address) + std::string(kPlatformFolder) + "/";
}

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

Async<ManifestOutcome> BundleManager::request_manifest() {
  Async<ManifestOutcome> out;
  const std::string base = base_;
  if (auto ok = check_folder_address(base); !ok) {
    out.complete({ok.error(), false});
    return out;
  }
  auto& folder = impl_->manifests[base];
  if (folder.manifest) {
    out.complete({});
    return out;
  }
  folder.waiters.push_back(out);
  if (folder.loading) return out;
  folder.loading = true;
  const std::string url = base + std::string(kPlatformFolder);
  const std::uint64_t gen = impl_->generation;
  folder.request = net::HttpRequest::get(
      url,
      [this, base, url, gen](Result<net::Response> r) {
        if (gen != impl_->generation) return;
        auto& f = impl_->manifests[base];
        f.loading = false;
        ManifestOutcome outcome;
        if (!r) {
          outcome.error = with_context(r.error(), "manifest of " + base);
        } else {
          auto parsed = Manifest::parse(r->body, url);
          if (!parsed) outcome.error = parsed.error();
          else f.manifest = std::make_shared<const Manifest>(std::move(*parsed));
        }
        if (!outcome.ok()) log_warning("bundle manager: " + outcome.error.message);
        auto waiters = std::move(f.waiters);
        f.waiters.clear();
        for (std::size_t i = 0; i < waiters.size(); ++i) {
          ManifestOutcome o = outcome;
          o.downloaded = outcome.ok() && i == 0;
          waiters[i].complete(std::move(o));
        }
      },
      {}, options_);
  return out;
}

const Manifest* BundleManager::manifest() const {
  auto it = impl_->manifests.find(base_);
  return it == impl_->manifests.end() ? nullptr : it->second.manifest.get();
}

Result<std::string> BundleManager::bundle_url(std::string_view bundle_name) const {
  if (auto ok = check_name(bundle_name, "bundle name"); !ok) return ok.error();
  if (auto ok = check_folder_address(base_); !ok) return ok.error();
  return address_in(base_, bundle_name);
}

Result<std::string> BundleManager::hash_of(std::string_view bundle_name) const {
  if (auto ok = check_name(bundle_name, "bundle name"); !ok) return ok.error();
  const Manifest* m = manifest();
  if (!m)
    return make_error(ErrorKind::invalid, "no manifest is loaded for " + base_ + "; request the manifest first");
  return m->hash_of(bundle_name);
}

std::shared_ptr<const Bundle> BundleManager::loaded(std::string_view bundle_name) const {
  auto it = impl_->loaded.find(address_in(base_, bundle_name));
  return it == impl_->loaded.end() ? nullptr : it->second;
}

const Error* BundleManager::failure(std::string_view bundle_name) const {
  auto it = impl_->failed.find(address_in(base_, bundle_name));
  return it == impl_->failed.end() ? nullptr : &it->second;
}

Async<AssetOutcome> BundleManager::load_asset(std::string_view bundle_name, std::string_view asset_name) {
  Async<AssetOutcome> out;
  auto fail = [&](Error e) {
    out.complete({std::move(e), nullptr, nullptr});
    return out;
  };
  if (auto ok = check_name(bundle_name, "bundle name"); !ok) return fail(ok.error());
  const std::string base = base_;
  if (auto ok = check_folder_address(base); !ok) return fail(ok.error());
  auto folder = impl_->manifests.find(base);
  if (folder == impl_->manifests.end() || !folder->second.manifest)
    return fail(make_error(ErrorKind::invalid, "cannot load bundle " + std::string(bundle_name) +
                                                   ": no manifest is loaded for " + base));
  auto manifest = folder->second.manifest;
  const std::string name(bundle_name);
  auto deps = manifest->all_dependencies(name);
  if (!deps) return fail(deps.error());

  auto op = std::make_shared<Impl::LoadOp>();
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
      impl_->finish(op);
      return out;
    }
  for (const auto& n : op->order) {
    const std::string address = address_in(base, n);
    if (impl_->loaded.count(address)) continue;
    auto hash = manifest->hash_of(n);
    if (!hash) {
      op->errors[n] = hash.error();
      continue;
    }
    ++op->pending;
    impl_->fetch(*this, address, *hash, [this, op, n](Result<Bytes> r) {
      if (r) op->bytes[n] = std::move(*r);
      else op->errors[n] = r.error();
      if (--op->pending == 0) impl_->finish(op);
    });
  }
  if (--op->pending == 0) impl_->finish(op);
  return out;
}

void BundleManager::Impl::fetch(BundleManager& bm, const std::string& address, const std::string& hash,
                                FetchDone done) {
  if (auto it = fetching.find(address); it != fetching.end()) {
    it->second->waiters.push_back(std::move(done));
    return;
  }
  DownloadCache cache = bm.cache();
  if (!temp_files_cleaned) {
    cache.remove_temp_files();  // left by a run that was killed mid-download
    temp_files_cleaned = true;
  }
  if (cache.is_cached(address, hash)) {
    auto path = cache.path_for(address, hash);
    auto text = path ? read_file_text(*path) : Result<std::string>(path.error());
    if (text) {
      done(std::make_shared<const std::string>(std::move(*text)));
      return;
    }
    // An unreadable copy is downloaded again below.
  }
  auto entry = std::make_unique<Fetch>();
  entry->waiters.push_back(std::move(done));
  fetching[address] = std::move(entry);
  queued.emplace_back(address, hash);
  start_downloads(bm);
}

void BundleManager::Impl::start_downloads(BundleManager& bm) {
  while (downloading < kMaxDownloads && !queued.empty()) {
    const std::string address = std::move(queued.front().first);
    const std::string hash = std::move(queued.front().second);
    queued.pop_front();
    auto it = fetching.find(address);
    if (it == fetching.end()) continue;
    ++downloading;
    const std::uint64_t gen = generation;
    net::Request request;
    request.url = address;
    request.options = bm.options_;
    progress[address] = {0, -1};
    it->second->request = net::HttpRequest::send(
        std::move(request),
        [&bm, address, hash, gen](Result<net::Response> r) {
          if (gen != bm.impl_->generation) return;
          --bm.impl_->downloading;
          bm.impl_->progress.erase(address);
          bm.impl_->on_fetched(bm, address, hash, std::move(r));
          bm.impl_->start_downloads(bm);
        },
        [&bm, address, gen](std::int64_t received, std::int64_t total) {
          if (gen != bm.impl_->generation) return;
          if (auto p = bm.impl_->progress.find(address); p != bm.impl_->progress.end()) p->second = {received, total};
        });
  }
}

void BundleManager::Impl::on_fetched(BundleManager& bm, const std::string& address, const std::string& hash,
                                     Result<net::Response> result) {
  if (!fetching.count(address)) return;
  if (!result) return deliver(address, result.error());
  // Hash, write, fsync and rename cost far more than the transfer itself: they run on a
  // thread of their own (the cache allows that) while further downloads go on, and
  // poll() hands the outcome back. The bytes are checked before anything is written.
  auto body = std::make_shared<const std::string>(std::move(result->body));
  storing.push_back({address, std::async(std::launch::async, [cache = bm.cache(), address, hash, body]() mutable {
                       std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body->data()),
                                                           body->size());
                       auto stored = cache.store(address, hash, bytes);
                       if (!stored) return Result<Bytes>(stored.error());
                       return Result<Bytes>(std::move(body));
                     })});
}

void BundleManager::Impl::deliver(const std::string& address, Result<Bytes> outcome) {
  auto it = fetching.find(address);
  if (it == fetching.end()) return;
  // The handle may die at the end of a callback of its own; the network layer allows that.
  std::unique_ptr<Fetch> entry = std::move(it->second);
  fetching.erase(it);
  if (!outcome) {
    failed[address] = outcome.error();
    log_warning("bundle manager: " + outcome.error().message);
  }
  for (auto& w : entry->waiters) w(outcome);
}

void BundleManager::poll() {
  auto& list = impl_->storing;
  if (list.empty()) return;
  const std::uint64_t gen = impl_->generation;
  for (std::size_t i = 0; i < list.size();) {
    if (list[i].result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      ++i;
      continue;
    }
    Impl::Storing done = std::move(list[i]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    impl_->deliver(done.address, done.result.get());
    if (gen != impl_->generation) return;  // a waiter reset the manager
  }
}

void BundleManager::Impl::finish(const std::shared_ptr<LoadOp>& op) {
  const std::string& bundle_name = op->order.back();
  auto fail = [&](const std::string& name, const Error& e) {
    op->out.complete({name == bundle_name ? e : with_context(e, "dependency " + name + " of bundle " + bundle_name),
                      nullptr, nullptr});
  };
  for (const auto& n : op->order)
    if (auto e = op->errors.find(n); e != op->errors.end()) return fail(n, e->second);

  // Dependencies are read first, so references into them resolve.
  for (const auto& n : op->order) {
    const std::string address = address_in(op->base, n);
    if (loaded.count(address)) continue;
    if (auto f = failed.find(address); f != failed.end()) return fail(n, f->second);
    BundleReadOptions options;
    auto deps = op->manifest->all_dependencies(n);
    if (deps)
      for (const auto& d : *deps)
        if (auto l = loaded.find(address_in(op->base, d)); l != loaded.end()) options.dependencies.push_back(l->second);
    const Bytes& bytes = op->bytes[n];
    auto read = read_bundle({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()}, n, options);
    op->bytes.erase(n);
    if (!read) {
      failed[address] = read.error();
      log_warning("bundle manager: " + read.error().message);
      return fail(n, read.error());
    }
    loaded[address] = *read;
  }
  const std::shared_ptr<Bundle>& b = loaded[address_in(op->base, bundle_name)];
  const Node* asset = b->asset(op->asset);
  if (!asset) {
    op->out.complete({make_error(ErrorKind::not_found, "bundle " + bundle_name + " has no asset \"" + op->asset + "\""),
                      nullptr, b});
    return;
  }
  op->out.complete({{}, asset, b});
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
  ++impl_->generation;
  const Error cancelled = make_error(ErrorKind::cancelled, "the bundle manager was reset");
  for (auto& [base, f] : old_manifests) {
    f.request.cancel();
    for (auto& w : f.waiters) w.complete({cancelled, false});
  }
  for (auto& [address, f] : old_fetching) {
    f->request.cancel();
    for (auto& w : f->waiters) w(cancelled);
  }
  for (auto& s : old_storing) s.result.wait();  // a store in progress finishes, then is dropped
}

}  // namespace sv
