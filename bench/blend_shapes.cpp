// Re-weighting a product mesh: three blend shapes on a 10,000-vertex mesh, the work a size
// slider move costs per stretched part. Goal: under 1 ms.
#include <benchmark/benchmark.h>

#include <cmath>

#include "engine/core/scene.h"
#include "engine/render/renderer.h"

namespace {

std::shared_ptr<sv::Mesh> make_mesh(int vertices, int shapes) {
  auto m = std::make_shared<sv::Mesh>("Fabric");
  std::vector<sv::Vec3> p(vertices), n(vertices, sv::Vec3(0, 0, -1));
  for (int i = 0; i < vertices; ++i) p[i] = {std::sin(i * 0.01f), std::cos(i * 0.013f), i * 1e-4f};
  m->set_positions(p);
  m->set_normals(n);
  for (int s = 0; s < shapes; ++s) {
    std::vector<sv::Vec3> d(vertices), dn(vertices);
    for (int i = 0; i < vertices; ++i) {
      d[i] = {0.001f * (i % 7) * (s + 1), 0.002f * (i % 5), 0};
      dn[i] = {0, 0.01f * s, 0};
    }
    (void)m->add_blend_shape({"Shape" + std::to_string(s), std::move(d), std::move(dn)});
  }
  return m;
}

// deformed() after a weight change: positions, normals and bounds.
void BM_ApplyThreeBlendShapes(benchmark::State& state) {
  const int vertices = static_cast<int>(state.range(0));
  sv::Scene scene;
  auto& r = scene.create_node("Fabric").add_component<sv::BlendShapeRenderer>();
  r.set_shared_mesh(make_mesh(vertices, 3));
  float w = 0;
  for (auto _ : state) {
    w += 1;
    for (int s = 0; s < 3; ++s) r.set_blend_shape_weight(s, w + s * 10);
    const sv::DeformedMesh& d = r.deformed();
    benchmark::DoNotOptimize(d.positions.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * vertices);
}
BENCHMARK(BM_ApplyThreeBlendShapes)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A bake of the same, as a vertex-following part does after a height change.
void BM_BakeThreeBlendShapes(benchmark::State& state) {
  sv::Scene scene;
  auto& r = scene.create_node("Fabric").add_component<sv::BlendShapeRenderer>();
  r.set_shared_mesh(make_mesh(10000, 3));
  float w = 0;
  for (auto _ : state) {
    w += 1;
    for (int s = 0; s < 3; ++s) r.set_blend_shape_weight(s, w + s * 10);
    auto baked = r.bake();
    benchmark::DoNotOptimize(baked.get());
  }
}
BENCHMARK(BM_BakeThreeBlendShapes)->Unit(benchmark::kMicrosecond);

}  // namespace
