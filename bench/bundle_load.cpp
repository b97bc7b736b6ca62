// Opening a product: read a bundle and put a copy of each of its models into a scene,
// against tinygltf merely parsing the same bytes (its own image decoding included, nothing
// converted), both in alternation in one run. Goal: ratio (ours / bare parse) at or under
// 1.2 for our largest product model and for Khronos samples of other tools (Debian's
// assimp-testmodels: 2CylinderEngine, a textured box; DamagedHelmet is not packaged there).
//
// The largest product model is also measured against the mobile AR targets of the 3D
// commerce guidelines: under 3 MB, under 150,000 triangles, under 20 draw calls.
#include <benchmark/benchmark.h>
#include <tiny_gltf.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/assets/bundle.h"
#include "engine/assets/files.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"

namespace fs = std::filesystem;

namespace {

struct Model {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// The largest bundle the build published (manifests are named "Android").
fs::path largest_product() {
  fs::path best;
  std::uintmax_t size = 0;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(SV_BINARY_DIR "/service/v7/data", ec))
    if (e.is_regular_file() && e.path().filename() != "Android" && e.path().parent_path().filename() == "Android" &&
        e.file_size() > size) {
      size = e.file_size();
      best = e.path();
    }
  return best;
}

void bare_parse(const Model& m) {
  tinygltf::TinyGLTF loader;
  tinygltf::Model model;
  std::string err, warn;
  if (!loader.LoadBinaryFromMemory(&model, &err, &warn, m.bytes.data(), static_cast<unsigned>(m.bytes.size())))
    std::abort();
  benchmark::DoNotOptimize(model.meshes.data());
}

std::shared_ptr<sv::Bundle> load(const Model& m) {
  sv::BundleReadOptions o;
  o.log_warnings = false;
  auto bundle = sv::read_bundle(m.bytes, m.name, o);
  if (!bundle) {
    std::fprintf(stderr, "%s\n", bundle.error().message.c_str());
    std::abort();
  }
  return *bundle;
}

void load_and_instantiate(const Model& m, sv::Scene& scene) {
  auto bundle = load(m);
  for (sv::Node* asset : bundle->assets) {
    sv::Node& copy = sv::instantiate_into(scene, *asset);
    benchmark::DoNotOptimize(&copy);
    sv::destroy_immediate(copy);
  }
}

void ratio(benchmark::State& state, const Model* m) {
  using clock = std::chrono::steady_clock;
  sv::Scene scene;
  clock::duration ours{}, bare{};
  for (auto _ : state) {
    auto t0 = clock::now();
    bare_parse(*m);
    auto t1 = clock::now();
    load_and_instantiate(*m, scene);
    auto t2 = clock::now();
    bare += t1 - t0;
    ours += t2 - t1;
  }
  state.counters["ratio"] = std::chrono::duration<double>(ours) / std::chrono::duration<double>(bare);
  state.counters["ours_us"] = std::chrono::duration<double, std::micro>(ours).count() / state.iterations();
  state.counters["bare_us"] = std::chrono::duration<double, std::micro>(bare).count() / state.iterations();
}

// Size, triangles and draw calls (one per submesh of each renderer) of the models in a bundle.
void targets(benchmark::State& state, const Model* m) {
  auto bundle = load(*m);
  std::size_t triangles = 0, draws = 0;
  for (auto _ : state) {
    triangles = draws = 0;
    for (sv::Node* asset : bundle->assets)
      asset->visit([&](sv::Node& n) {
        std::shared_ptr<sv::Mesh> mesh;
        if (auto* f = n.get_component<sv::MeshFilter>()) mesh = f->mesh;
        if (auto* r = n.get_component<sv::BlendShapeRenderer>()) mesh = r->shared_mesh();
        if (mesh && n.active_in_hierarchy()) {
          draws += mesh->submesh_count();
          for (std::size_t s = 0; s < mesh->submesh_count(); ++s) triangles += mesh->indices(s).size() / 3;
        }
        return true;
      });
  }
  state.counters["bytes"] = static_cast<double>(m->bytes.size());
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["draw_calls"] = static_cast<double>(draws);
  state.counters["under_3MB"] = m->bytes.size() < 3u * 1024 * 1024;
  state.counters["under_150k_tris"] = triangles < 150000;
  state.counters["under_20_draws"] = draws < 20;
}

std::vector<Model>& models() {
  static std::vector<Model> list;
  return list;
}

const bool registered = [] {
  sv::set_log_sink([](sv::LogLevel, std::string_view) {});
  auto add = [](const std::string& name, const fs::path& file) {
    auto bytes = sv::read_file_bytes(file);
    if (!bytes) {
      std::fprintf(stderr, "skipping %s: %s\n", name.c_str(), bytes.error().message.c_str());
      return;
    }
    models().push_back({name, std::move(*bytes)});
  };
  const fs::path product = largest_product();
  if (!product.empty()) add("product:" + product.filename().string(), product);
  const fs::path samples = "/usr/share/assimp/models/glTF2";
  add("2CylinderEngine", samples / "2CylinderEngine-glTF-Binary/2CylinderEngine.glb");
  add("BoxTextured", samples / "BoxTextured-glTF-Binary/BoxTextured.glb");
  for (const Model& m : models())
    benchmark::RegisterBenchmark(("BM_LoadRatio/" + m.name).c_str(), ratio, &m)->MinTime(2.0);
  if (!product.empty())
    benchmark::RegisterBenchmark(("BM_MobileArTargets/" + models()[0].name).c_str(), targets, &models()[0]);
  return true;
}();

}  // namespace
