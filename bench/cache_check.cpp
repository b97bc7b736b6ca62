// The start screen tests every catalogue item against the download cache before anything
// else happens; 500 tests against a loaded manifest should take well under 20 ms in all.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/assets/download_cache.h"
#include "engine/assets/manifest.h"
#include "engine/assets/sha256.h"

namespace {

constexpr int kBundles = 500;
const std::string kFolder = "https://127.0.0.1:8443/v7/data/products/";

// 500 bundles in the manifest; all but every tenth already in the cache, as on a normal start.
struct World {
  std::filesystem::path root;
  sv::Manifest manifest;
  std::vector<std::string> names;
  sv::DownloadCache cache{""};

  World() {
    root = std::filesystem::temp_directory_path() / ("sv-bench-cache-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    cache = sv::DownloadCache(root / "download-cache");
    std::mt19937 rng(7);
    sv::Manifest built;
    for (int i = 0; i < kBundles; ++i) {
      std::string name = "product_" + std::to_string(i);
      std::vector<std::uint8_t> bytes(2048);
      for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
      std::string hash = sv::content_hash(bytes);
      (void)built.add(name, sv::ManifestEntry{hash, bytes.size(), {}});
      if (i % 10 != 0) (void)cache.store(sv::bundle_address(kFolder, name), hash, bytes);
      names.push_back(name);
    }
    auto file = sv::manifest_path(root / "service");
    (void)built.save(file);
    manifest = sv::Manifest::load(file).value();
  }
  ~World() { std::filesystem::remove_all(root); }
};

World& world() {
  static World w;
  return w;
}

void BM_CacheCheck500(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    int cached = 0;
    for (const auto& name : w.names) {
      auto hash = w.manifest.hash_of(name);
      cached += w.cache.is_cached(sv::bundle_address(kFolder, name), *hash) ? 1 : 0;
    }
    benchmark::DoNotOptimize(cached);
    if (cached != kBundles - kBundles / 10) state.SkipWithError("wrong number of cached bundles");
  }
  state.SetItemsProcessed(state.iterations() * kBundles);
}
BENCHMARK(BM_CacheCheck500)->Unit(benchmark::kMillisecond);

}  // namespace
