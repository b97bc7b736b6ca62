// Opening a product: read a bundle and put a copy of each of its models into a scene,
// against tinygltf merely parsing the same bytes (its own image decoding included, nothing
// converted), both in alternation in one run. Goal: ratio (ours / bare parse) at or under
// 1.2 for our largest product model and for Khronos samples of other tools (Debian's
// assimp-testmodels: 2CylinderEngine, a textured box; DamagedHelmet is not packaged there).
//
// The largest product model is also measured against the mobile AR targets of the 3D
// commerce guidelines: under 3 MB, under 150,000 triangles, under 20 draw calls.
//
// Goal since the reader parses its JSON with simdjson: ratio at or under 0.6 on each.
#include <benchmark/benchmark.h>
#include <tiny_gltf.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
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


// Generated stand-ins for two shapes of file the samples lack, written as an exporter
// writes them: `nodes` nodes in a tree of small meshes (a 506-node file), and `channels`
// animation channels with their own key accessors, 30 keys each (a robot arm rig's
// 1,806). Each mesh is a cube of 24 vertices.
std::vector<std::uint8_t> generated(std::size_t nodes, std::size_t channels) {
  nlohmann::json j = {{"asset", {{"version", "2.0"}, {"generator", "bench"}}}, {"scene", 0}};
  std::vector<std::uint8_t> bin;
  auto view = [&](const void* p, std::size_t n) {
    j["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", n}});
    const auto* b = static_cast<const std::uint8_t*>(p);
    bin.insert(bin.end(), b, b + n);
    while (bin.size() % 4) bin.push_back(0);
    return j["bufferViews"].size() - 1;
  };
  auto accessor = [&](std::size_t v, int type, std::size_t count, const char* kind) {
    j["accessors"].push_back({{"bufferView", v}, {"componentType", type}, {"count", count}, {"type", kind}});
    return j["accessors"].size() - 1;
  };
  constexpr std::size_t kMeshes = 24, kKeys = 30;
  for (std::size_t m = 0; m < kMeshes; ++m) {
    std::vector<float> pos, nrm, uv;
    for (int f = 0; f < 6; ++f)
      for (int c = 0; c < 4; ++c) {
        const float a = (c & 1) ? 0.5f : -0.5f, b = (c & 2) ? 0.5f : -0.5f, n = f % 2 ? 0.5f : -0.5f;
        float v[3] = {a, b, n};
        std::rotate(v, v + (f / 2), v + 3);
        pos.insert(pos.end(), {v[0] * (1 + 0.01f * float(m)), v[1], v[2]});
        float w[3] = {0, 0, f % 2 ? 1.0f : -1.0f};
        std::rotate(w, w + (f / 2), w + 3);
        nrm.insert(nrm.end(), w, w + 3);
        uv.insert(uv.end(), {a + 0.5f, b + 0.5f});
      }
    std::vector<std::uint16_t> idx;
    for (std::uint16_t f = 0; f < 6; ++f)
      for (std::uint16_t k : {0, 1, 3, 0, 3, 2}) idx.push_back(static_cast<std::uint16_t>(f * 4 + k));
    const auto p = accessor(view(pos.data(), pos.size() * 4), 5126, 24, "VEC3");
    j["accessors"][p]["min"] = {-0.5, -0.5, -0.5};
    j["accessors"][p]["max"] = {0.5, 0.5, 0.5};
    const auto n = accessor(view(nrm.data(), nrm.size() * 4), 5126, 24, "VEC3");
    const auto t = accessor(view(uv.data(), uv.size() * 4), 5126, 24, "VEC2");
    const auto i = accessor(view(idx.data(), idx.size() * 2), 5123, idx.size(), "SCALAR");
    nlohmann::json prim = {{"attributes", {{"POSITION", p}, {"NORMAL", n}, {"TEXCOORD_0", t}}}, {"indices", i},
                           {"material", 0}};
    nlohmann::json mesh = {{"name", "part" + std::to_string(m)}};
    mesh["primitives"].push_back(prim);
    j["meshes"].push_back(mesh);
  }
  nlohmann::json metal = {{"name", "metal"}};
  metal["pbrMetallicRoughness"] = {{"baseColorFactor", {0.8, 0.8, 0.8, 1}}, {"metallicFactor", 1}, {"roughnessFactor", 0.4}};
  j["materials"].push_back(metal);
  for (std::size_t k = 0; k < nodes; ++k) {
    nlohmann::json n = {{"name", "joint" + std::to_string(k)}, {"mesh", k % kMeshes},
                        {"translation", {0.1 * double(k % 7), 0.2, -0.05 * double(k % 5)}},
                        {"rotation", {0, 0, 0.0998, 0.995}}};
    j["nodes"].push_back(n);
    // A tree three to four levels deep: each node's parent is the one 8 before it.
    if (k >= 8) j["nodes"][k - 8]["children"].push_back(k);
  }
  j["scenes"].push_back({{"nodes", nlohmann::json::array()}});
  for (std::size_t k = 0; k < std::min<std::size_t>(8, nodes); ++k) j["scenes"][0]["nodes"].push_back(k);
  if (channels) {
    nlohmann::json anim = {{"name", "move"}};
    for (std::size_t c = 0; c < channels; ++c) {
      std::vector<float> times(kKeys), values;
      const int path = static_cast<int>(c % 3);
      for (std::size_t i = 0; i < kKeys; ++i) {
        times[i] = float(i) / 30.0f;
        const float x = std::sin(float(i + c) * 0.1f);
        if (path == 1) values.insert(values.end(), {0, 0, std::sin(x / 2), std::cos(x / 2)});
        else values.insert(values.end(), {x, 1.0f - x * 0.5f, 0.5f * x});
      }
      const auto in = accessor(view(times.data(), times.size() * 4), 5126, kKeys, "SCALAR");
      j["accessors"][in]["min"] = {0.0};
      j["accessors"][in]["max"] = {double(kKeys - 1) / 30.0};
      const auto out = accessor(view(values.data(), values.size() * 4), 5126, kKeys, path == 1 ? "VEC4" : "VEC3");
      anim["samplers"].push_back({{"input", in}, {"output", out}, {"interpolation", "LINEAR"}});
      static const char* kPaths[] = {"translation", "rotation", "scale"};
      anim["channels"].push_back({{"sampler", c}, {"target", {{"node", (c / 3) % nodes}, {"path", kPaths[path]}}}});
    }
    j["animations"].push_back(anim);
  }
  j["buffers"].push_back({{"byteLength", bin.size()}});
  std::string text = j.dump();
  while (text.size() % 4) text += ' ';
  std::vector<std::uint8_t> out;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  u32(0x46546C67);
  u32(2);
  u32(static_cast<std::uint32_t>(28 + text.size() + bin.size()));
  u32(static_cast<std::uint32_t>(text.size()));
  u32(0x4E4F534A);
  out.insert(out.end(), text.begin(), text.end());
  u32(static_cast<std::uint32_t>(bin.size()));
  u32(0x004E4942);
  out.insert(out.end(), bin.begin(), bin.end());
  return out;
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
  models().push_back({"generated:506_nodes", generated(506, 0)});
  models().push_back({"generated:1806_channels", generated(602, 1806)});
  for (const Model& m : models())
    benchmark::RegisterBenchmark(("BM_LoadRatio/" + m.name).c_str(), ratio, &m)->MinTime(2.0);
  if (!product.empty())
    benchmark::RegisterBenchmark(("BM_MobileArTargets/" + models()[0].name).c_str(), targets, &models()[0]);
  return true;
}();

}  // namespace
