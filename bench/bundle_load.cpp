// Opening a product: read the sample bundle and put a copy of its model into the scene,
// against tinygltf merely parsing the same bytes (images decoded, nothing converted).
// Goal: ratio (ours / bare parse) under 1.5, both measured in the same run.
#include <benchmark/benchmark.h>
#include <tiny_gltf.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/assets/bundle.h"
#include "engine/assets/files.h"
#include "engine/core/instantiate.h"
#include "engine/core/scene.h"

namespace {

const std::vector<std::uint8_t>& sample() {
  static const std::vector<std::uint8_t> bytes = [] {
    auto b = sv::read_file_bytes(SV_BINARY_DIR "/service/v7/data/samples/Android/framed_product");
    if (!b) {
      std::fprintf(stderr, "%s (build the service_bundles target first)\n", b.error().message.c_str());
      std::exit(1);
    }
    return *b;
  }();
  return bytes;
}

void bare_parse() {
  tinygltf::TinyGLTF loader;
  tinygltf::Model model;
  std::string err, warn;
  const auto& b = sample();
  if (!loader.LoadBinaryFromMemory(&model, &err, &warn, b.data(), static_cast<unsigned>(b.size())))
    std::abort();
  benchmark::DoNotOptimize(model.meshes.data());
}

void load_and_instantiate(sv::Scene& scene) {
  auto bundle = sv::read_bundle(sample(), "framed_product");
  if (!bundle) std::abort();
  sv::Node& copy = sv::instantiate_into(scene, *(*bundle)->asset("FramedProduct"));
  benchmark::DoNotOptimize(&copy);
  sv::destroy_immediate(copy);
}

void BM_TinygltfParse(benchmark::State& state) {
  for (auto _ : state) bare_parse();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample().size()));
}
BENCHMARK(BM_TinygltfParse);

void BM_ReadBundleAndInstantiate(benchmark::State& state) {
  sv::Scene scene;
  for (auto _ : state) load_and_instantiate(scene);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample().size()));
}
BENCHMARK(BM_ReadBundleAndInstantiate);

// Both in alternation, so that the ratio compares like with like (same caches, same clock).
void BM_LoadRatio(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  sv::Scene scene;
  clock::duration ours{}, bare{};
  for (auto _ : state) {
    auto t0 = clock::now();
    bare_parse();
    auto t1 = clock::now();
    load_and_instantiate(scene);
    auto t2 = clock::now();
    bare += t1 - t0;
    ours += t2 - t1;
  }
  state.counters["ratio"] = std::chrono::duration<double>(ours) / std::chrono::duration<double>(bare);
  state.counters["ours_us"] = std::chrono::duration<double, std::micro>(ours).count() / state.iterations();
  state.counters["bare_us"] = std::chrono::duration<double, std::micro>(bare).count() / state.iterations();
}
BENCHMARK(BM_LoadRatio)->MinTime(2.0);

}  // namespace
