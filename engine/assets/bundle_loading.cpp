// Loading an asset: its bundle and their dependencies fetched (from the cache, or
// downloaded, hashed and stored), read, and the load finished.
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

Async<AssetOutcome> BundleManager::load_asset(std::string_view base_view, std::string_view bundle_name,
                                              std::string_view asset_name) {
  Async<AssetOutcome> out;
  auto op = impl_->new_load(*this, base_view, bundle_name, asset_name);
  if (!op) {
    out.complete({op.error(), nullptr, nullptr});
    return out;
  }
  (*op)->out = out;
  impl_->fetch_chain(*this, *op);
  return out;
}

// A load of the bundle and its dependencies, dependencies first, once the names, the
// manifest and the chain pass.
Result<std::shared_ptr<BundleManager::Impl::LoadOp>> BundleManager::Impl::new_load(const BundleManager& bm,
                                                                                   std::string_view base_view,
                                                                                   std::string_view bundle_name,
                                                                                   std::string_view asset_name) {
  if (auto ok = check_name(bundle_name, "bundle name"); !ok) return ok.error();
  const std::string base(base_view);
  if (auto ok = check_folder_address(base); !ok) return ok.error();
  auto folder = manifests.find(base);
  if (folder == manifests.end() || !folder->second.manifest)
    return make_error(ErrorKind::invalid, "cannot load bundle " + std::string(bundle_name) +
                                              ": no manifest is loaded for " + base);
  auto manifest = folder->second.manifest;
  const std::string name(bundle_name);
  auto deps = manifest->all_dependencies(name);
  if (!deps) return deps.error();
  if (auto ok = check_chain(bm, *manifest, name, *deps); !ok) return ok.error();

  auto op = std::make_shared<LoadOp>();
  op->id = ++next_op;
  op->base = base;
  op->manifest = manifest;
  op->order = std::move(*deps);
  op->order.push_back(name);
  op->asset = std::string(asset_name);
  for (const auto& n : op->order)  // the manifest checked them too; this is the boundary
    if (auto ok = check_name(n, "dependency name"); !ok) return ok.error();
  return op;
}

// Every bundle of the chain not loaded yet is fetched; the load finishes when the last
// arrives, or at the first that cannot.
void BundleManager::Impl::fetch_chain(BundleManager& bm, const std::shared_ptr<LoadOp>& op) {
  // A bundle of the chain that already failed in this run fails the load at once.
  for (const auto& n : op->order)
    if (auto f = failed.find(address_in(op->base, n)); f != failed.end()) {
      op->errors[n] = f->second;
      finish(bm, op);
      return;
    }
  for (const auto& n : op->order) {
    const std::string address = address_in(op->base, n);
    if (loaded.count(address)) continue;
    const ManifestEntry* entry = op->manifest->find(n);
    if (!entry) {
      op->errors[n] = op->manifest->hash_of(n).error();
      end_early(bm, op);
      return;
    }
    ++op->pending;
    std::vector<std::string> dependencies;
    if (auto all = op->manifest->all_dependencies(n))
      for (const auto& d : *all) dependencies.push_back(address_in(op->base, d));
    fetch(bm, op->id, address, *entry, [&bm, op, n](Result<Fetched> r) {
      --op->pending;
      if (op->ended) return;
      if (r) {
        op->fetched[n] = std::move(*r);
      } else {
        op->errors[n] = r.error();
        bm.impl_->end_early(bm, op);  // the rest of the chain cannot help any more
        return;
      }
      if (op->pending == 0) bm.impl_->finish(bm, op);
    }, n, std::move(dependencies));
    if (op->ended) return;
  }
  if (--op->pending == 0 && !op->ended) finish(bm, op);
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
    const BundleReadOptions options = read_options(bm, *op, n);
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
    settle(bm, cache, address, n, got, read, options);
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

BundleReadOptions BundleManager::Impl::read_options(const BundleManager& bm, const LoadOp& op, const std::string& n) const {
  BundleReadOptions options;
  options.max_json_depth = std::clamp(bm.limits_.max_json_depth, 1, kMaxBundleJsonDepth);
  options.max_nodes = bm.limits_.max_nodes;
  options.max_components = bm.limits_.max_components;
  options.max_mesh_instances = bm.limits_.max_mesh_instances;
  options.max_model_bytes = bm.limits_.max_model_bytes;
  if (auto deps = op.manifest->all_dependencies(n))
    for (const auto& d : *deps)
      if (auto l = loaded.find(address_in(op.base, d)); l != loaded.end()) options.dependencies.push_back(l->second);
  return options;
}

void BundleManager::Impl::settle(BundleManager& bm, DownloadCache& cache, const std::string& address,
                                 const std::string& n, const Fetched& got, Result<std::shared_ptr<Bundle>>& read,
                                 const BundleReadOptions& options) {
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
}

Result<void> BundleManager::Impl::check_chain(const BundleManager& bm, const Manifest& manifest, const std::string& name,
                                             const std::vector<std::string>& deps) const {
  // The longest chain below the bundle: `deps` lists each bundle after its own dependencies.
  std::map<std::string, int, std::less<>> depth;
  auto depth_of = [&](const std::string& n) {
    int d = 0;
    if (const ManifestEntry* e = manifest.find(n))
      for (const auto& dep : e->dependencies) d = std::max(d, depth[dep] + 1);
    return d;
  };
  for (const auto& n : deps) depth[n] = depth_of(n);
  const int longest = depth_of(name);
  if (bm.limits_.max_dependency_depth > 0 && longest > bm.limits_.max_dependency_depth)
    return make_error(ErrorKind::invalid, "bundle " + name + " has a dependency chain " + std::to_string(longest) +
                                              " deep; at most " + std::to_string(bm.limits_.max_dependency_depth) +
                                              " is allowed");
  if (bm.limits_.max_dependency_count > 0 && deps.size() > static_cast<std::size_t>(bm.limits_.max_dependency_count))
    return make_error(ErrorKind::invalid, "bundle " + name + " needs " + std::to_string(deps.size()) +
                                              " dependencies; at most " +
                                              std::to_string(bm.limits_.max_dependency_count) + " are allowed");
  return {};
}

}  // namespace sv
