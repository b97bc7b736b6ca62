// instantiate of a product-sized template: 100 nodes, 3 registered components a node with
// values, lists, references inside the template and a widget binding to copy and remap.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/core/event_list.h"
#include "engine/core/instantiate.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"

namespace {

struct Sizer : sv::Component {
  float width = 1, height = 2;
  sv::Vec3 offset{0};
  sv::Ref<sv::Node> pivot;
  void awake() override { width += 0; }
};
struct Painter : sv::Component {
  int slot = 0;
  std::string property = "_Color";
  sv::EventList on_change;
  void Repaint() {}
};
struct Limiter : sv::Component {
  std::vector<float> keys = {0, 0.1f, 0.2f, 0.4f, 0.6f, 0.8f, 0.9f, 1};
  sv::Ref<Sizer> sizer;
  void on_enable() override { keys[0] = 0; }
};

void register_types() {
  sv::register_type<Sizer>("BenchSizer")
      .field("width", &Sizer::width)
      .field("height", &Sizer::height)
      .field("offset", &Sizer::offset)
      .field("pivot", &Sizer::pivot);
  sv::register_type<Painter>("BenchPainter")
      .field("slot", &Painter::slot)
      .field("property", &Painter::property)
      .field("onChange", &Painter::on_change)
      .handler("Repaint", &Painter::Repaint);
  sv::register_type<Limiter>("BenchLimiter").field("keys", &Limiter::keys).field("sizer", &Limiter::sizer);
}

// A four-way tree of `count` nodes; each node's references point at its parent's parts.
sv::Node& build_template(sv::Scene& scene, int count) {
  std::vector<sv::Node*> nodes;
  for (int i = 0; i < count; ++i) {
    sv::Node* parent = i ? nodes[static_cast<std::size_t>((i - 1) / 4)] : nullptr;
    sv::Node& n = scene.create_node("Part" + std::to_string(i), parent);
    auto& s = n.add_component<Sizer>();
    auto& p = n.add_component<Painter>();
    auto& l = n.add_component<Limiter>();
    s.pivot = parent ? parent : &n;
    l.sizer = parent ? parent->get_component<Sizer>() : &s;
    p.on_change.bindings.push_back({&p, "Repaint", {}});
    nodes.push_back(&n);
  }
  return *nodes.front();
}

void BM_Instantiate(benchmark::State& state) {
  register_types();
  sv::Scene world;
  sv::Scene templates;
  sv::Node& original = build_template(templates, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    sv::Node& clone = sv::instantiate_into(world, original);
    benchmark::DoNotOptimize(&clone);
    state.PauseTiming();
    sv::destroy_immediate(clone);
    world.run_starts();  // drains the start queue the clones joined
    world.flush_destroyed();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Instantiate)->Arg(100)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

// The same with the clone's removal, for the cost of a rebuild that replaces a model.
void BM_InstantiateAndDestroy(benchmark::State& state) {
  register_types();
  sv::Scene world;
  sv::Scene templates;
  sv::Node& original = build_template(templates, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    sv::destroy_immediate(sv::instantiate_into(world, original));
    world.run_starts();
    world.flush_destroyed();
  }
}
BENCHMARK(BM_InstantiateAndDestroy)->Arg(100)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace
