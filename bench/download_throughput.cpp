// Fetching product bundles: 50 bundles of 1 MB from the data service on loopback, through
// the bundle manager (download, SHA-256 check against the manifest, store into the cache,
// read), against libcurl fetching the same files into plain files on one kept-alive
// connection. Goal: manager throughput / curl throughput above 0.8, in the same run.
// The manager syncs the cache once a burst of downloads is over, in the background; the
// ratio benchmark reports that sync's time on its own (sync_ms), outside the ratio, since
// neither the start screen nor curl waits for the disk.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "apps/shadeview-service/data_service.h"
#include "tools/glb-writer/glb_writer.h"
#include "engine/assets/bundle_manager.h"
#include "engine/assets/data_folder.h"
#include "engine/assets/manifest.h"
#include "engine/assets/sha256.h"
#include "engine/net/http.h"
#include "engine/net/net.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace {

namespace fs = std::filesystem;
constexpr int kBundles = 50;
constexpr int kVertices = 30000;  // 32 bytes each (position, normal, uv) + indices: about 1 MB

std::string name_of(int i) { return "bundle_" + std::to_string(i); }

std::vector<std::uint8_t> make_bundle(int seed) {
  std::mt19937 rng(static_cast<unsigned>(seed));
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<sv::Vec3> pos(kVertices), nor(kVertices);
  std::vector<sv::Vec2> uv(kVertices);
  std::vector<std::uint32_t> idx(kVertices);
  for (int i = 0; i < kVertices; ++i) {
    pos[i] = {d(rng), d(rng), d(rng)};
    nor[i] = glm::normalize(sv::Vec3(d(rng), d(rng), d(rng)) + sv::Vec3(0, 0, 3));
    uv[i] = {d(rng) * 0.5f + 0.5f, d(rng) * 0.5f + 0.5f};
    idx[i] = static_cast<std::uint32_t>(i);
  }
  auto mesh = std::make_shared<sv::Mesh>("Cloud");
  mesh->set_positions(std::move(pos));
  mesh->set_normals(std::move(nor));
  mesh->set_uvs(std::move(uv));
  mesh->set_indices(std::move(idx));
  sv::BundleSource s;
  s.meshes = {mesh};
  s.materials = {std::make_shared<sv::Material>()};
  sv::BundleSource::NodeSource n;
  n.name = "Bench";
  n.mesh = 0;
  n.materials = {0};
  s.nodes = {n};
  s.assets = {0};
  auto glb = sv::write_glb(s);
  if (!glb) std::abort();
  return *glb;
}

struct World {
  fs::path dir;
  std::unique_ptr<sv::service::DataService> service;
  std::string folder;  // the bundle folder's address
  std::size_t bytes = 0;

  World() {
    dir = fs::temp_directory_path() / ("sv-bench-download-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const fs::path android = dir / "root/v7/data/bench/Android";
    fs::create_directories(android);
    sv::Manifest m;
    for (int i = 0; i < kBundles; ++i) {
      auto glb = make_bundle(i);
      bytes += glb.size();
      std::FILE* f = std::fopen((android / name_of(i)).c_str(), "wb");
      std::fwrite(glb.data(), 1, glb.size(), f);
      std::fclose(f);
      (void)m.add(name_of(i), sv::ManifestEntry{sv::content_hash(glb), glb.size(), {}});
    }
    (void)m.save(android / "Android");
    sv::service::Options o;
    o.root = dir / "root";
    o.tls_dir = dir / "tls";
    service = std::make_unique<sv::service::DataService>(o);
    if (auto ok = service->start(); !ok) {
      std::fprintf(stderr, "%s\n", ok.error().message.c_str());
      std::exit(1);
    }
    folder = service->base_url() + "v7/data/bench/";
    // SV_BENCH_DATA puts the cache elsewhere (e.g. a tmpfs, to see the cost of fsync).
    const char* data_dir = std::getenv("SV_BENCH_DATA");
    sv::set_data_folder(data_dir ? fs::path(data_dir) : dir / "data");
    sv::net::HttpOptions opts;
    opts.ca_bundle = service->ca_file();
    sv::BundleManager::instance().set_http_options(opts);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  }
  ~World() {
    sv::net::shutdown();
    service.reset();
    fs::remove_all(dir);
  }
};

World& world() {
  static World w;
  return w;
}

template <class T>
const T& settle(sv::Async<T>& op) {
  while (!op.done()) {
    sv::net::poll_all();
    sv::BundleManager::instance().poll();
    std::this_thread::yield();
  }
  return op.value();
}

// A fresh run of the app: nothing loaded, an empty cache, the manifest already fetched.
void fresh_start() {
  auto& bm = sv::BundleManager::instance();
  bm.reset();
  (void)bm.cache().clear();
  bm.set_base_address(world().folder);
  auto m = bm.request_manifest();
  if (!settle(m).ok()) std::abort();
}

// One bundle after another, as the start screen fetches them.
void manager_sequential() {
  auto& bm = sv::BundleManager::instance();
  for (int i = 0; i < kBundles; ++i) {
    auto op = bm.load_asset(name_of(i), "Bench");
    if (!settle(op).ok()) std::abort();
  }
}

// All requested at once: the network thread keeps several transfers going.
void manager_together() {
  auto& bm = sv::BundleManager::instance();
  std::vector<sv::Async<sv::AssetOutcome>> ops;
  for (int i = 0; i < kBundles; ++i) ops.push_back(bm.load_asset(name_of(i), "Bench"));
  for (auto& op : ops)
    if (!settle(op).ok()) std::abort();
}

std::size_t to_file(char* p, std::size_t s, std::size_t n, void* f) { return std::fwrite(p, s, n, static_cast<std::FILE*>(f)); }

void curl_sequential(const fs::path& out) {
  fs::create_directories(out);
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_CAINFO, world().service->ca_file().c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, to_file);
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  for (int i = 0; i < kBundles; ++i) {
    const std::string url = world().folder + "Android/" + name_of(i);
    std::FILE* f = std::fopen((out / name_of(i)).c_str(), "wb");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEDATA, f);
    CURLcode rc = curl_easy_perform(c);
    std::fclose(f);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK || status != 200) std::abort();
  }
  curl_easy_cleanup(c);
}

// The network layer alone: the same 50 GETs through sv::net::HttpRequest, one by one.
void net_sequential() {
  const World& w = world();
  const sv::net::HttpOptions options = sv::BundleManager::instance().http_options();
  for (int i = 0; i < kBundles; ++i) {
    bool done = false;
    auto r = sv::net::HttpRequest::get(w.folder + "Android/" + name_of(i),
                                       [&](sv::Result<sv::net::Response> res) {
                                         if (!res || res->status != 200) std::abort();
                                         done = true;
                                       },
                                       {}, options);
    while (!done) {
      sv::net::poll_all();
      std::this_thread::yield();
    }
  }
}

void BM_NetLayerOneByOne(benchmark::State& state) {
  world();  // set up outside the timing
  for (auto _ : state) net_sequential();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * world().bytes));
}
BENCHMARK(BM_NetLayerOneByOne)->Unit(benchmark::kMillisecond);

void BM_Curl(benchmark::State& state) {
  world();
  const fs::path out = world().dir / "curl";
  for (auto _ : state) {
    curl_sequential(out);
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * world().bytes));
}
BENCHMARK(BM_Curl)->Unit(benchmark::kMillisecond);

void BM_ManagerOneByOne(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    fresh_start();
    state.ResumeTiming();
    manager_sequential();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * world().bytes));
}
BENCHMARK(BM_ManagerOneByOne)->Unit(benchmark::kMillisecond);

void BM_ManagerAllAtOnce(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    fresh_start();
    state.ResumeTiming();
    manager_together();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * world().bytes));
}
BENCHMARK(BM_ManagerAllAtOnce)->Unit(benchmark::kMillisecond);

// Throughput ratios (manager / curl), rounds alternating so both see the same machine.
void BM_ThroughputRatio(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  clock::duration curl_t{}, seq_t{}, all_t{}, sync_t{};
  const fs::path out = world().dir / "curl";
  for (auto _ : state) {
    auto t0 = clock::now();
    curl_sequential(out);
    curl_t += clock::now() - t0;
    fs::remove_all(out);
    fresh_start();
    t0 = clock::now();
    manager_sequential();
    seq_t += clock::now() - t0;
    t0 = clock::now();
    sv::BundleManager::instance().sync_cache_now();
    sync_t += clock::now() - t0;
    fresh_start();
    t0 = clock::now();
    manager_together();
    all_t += clock::now() - t0;
  }
  const double mb = static_cast<double>(world().bytes) * static_cast<double>(state.iterations()) / 1e6;
  auto secs = [](clock::duration d) { return std::chrono::duration<double>(d).count(); };
  state.counters["curl_MBps"] = mb / secs(curl_t);
  state.counters["one_by_one_MBps"] = mb / secs(seq_t);
  state.counters["all_at_once_MBps"] = mb / secs(all_t);
  state.counters["ratio_one_by_one"] = secs(curl_t) / secs(seq_t);
  state.counters["sync_ms"] = secs(sync_t) * 1e3 / static_cast<double>(state.iterations());
  state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
  state.counters["ratio_all_at_once"] = secs(curl_t) / secs(all_t);
}
BENCHMARK(BM_ThroughputRatio)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
