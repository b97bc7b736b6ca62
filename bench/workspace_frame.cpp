// One workspace frame while a product follows the surface: the tracking session's update
// (view sampling, detection, feature points) and the placement's raycast from the screen
// centre against a room of 20 detected planes, the placement itself and the hiding of the
// tracking visualisation, with a 200-node model under the spawn point.
// Goal: under 0.5 ms a frame.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalogue/records.h"
#include "app/workspace/ARController.h"
#include "app/workspace/PlaneHit.h"
#include "app/workspace/register.h"
#include "engine/ar/session.h"
#include "bench/room_builder.h"
#include "engine/ar/simulated_tracking.h"
#include "engine/assets/data_folder.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/platform/screen.h"
#include "engine/render/renderer.h"
#include "engine/time/frame_loop.h"

namespace sv::app {

namespace {

using namespace sv;

// A furnished room: floor, four walls, a table and 14 smaller panels and shelves, several of
// them across the view.
Room furnished_room() {
  sv::bench::RoomBuilder b({0, 1.5f, -1.5f}, {2.9f, 1.3f, 0.4f}, 2);
  const auto up = PlaneAlignment::horizontal_up, wall = PlaneAlignment::vertical;
  for (int i = 0; i < 14; ++i) {
    const float z = 0.6f + 0.12f * static_cast<float>(i);
    const float x = -2 + 0.25f * static_cast<float>(i);
    if (i % 2) b.add("panel" + std::to_string(i), wall, {x, 0.4f, z}, {0, 0, -1}, b.rect(0.5f, 1.2f));
    else b.add("shelf" + std::to_string(i), up, {x, 0.2f * static_cast<float>(i % 5), z}, {0, 1, 0}, b.flat(0.5f, 0.3f));
  }
  Room r = std::move(b.room);
  RoomPointCloud points;
  points.id = "right_points";
  for (int i = 0; i < 60; ++i)
    points.points.push_back({3, 0.3f + 0.03f * static_cast<float>(i), -1.5f + 0.05f * static_cast<float>(i)});
  r.point_clouds.push_back(points);
  return r;
}

// 200 nodes: a root, a body and 11 modules of 17 parts each (a lamella, its fittings), every
// module and part with a renderer.
Node& model_of_200(Scene& scene, Node& parent) {
  Node& root = scene.create_node("Pergola", &parent);
  for (int m = 0; m < 11; ++m) {
    Node& module = scene.create_node("Module" + std::to_string(m), &root);
    for (int p = 0; p < 17; ++p) {
      Node& part = scene.create_node("Part" + std::to_string(p), &module);
      part.transform().set_local_position({0.1f * static_cast<float>(p), 0.19f * static_cast<float>(m), 0});
      part.add_component<MeshRenderer>();
    }
    module.add_component<MeshRenderer>();
  }
  scene.create_node("Body", &root);
  return root;
}

struct Workspace {
  std::filesystem::path data =
      std::filesystem::temp_directory_path() / ("sv-bench-workspace-" + std::to_string(::getpid()));
  SimulatedTracking ar{furnished_room()};
  Scene scene;
  FrameLoop loop{scene};
  PlaneHit* hit = nullptr;
  ARController* c = nullptr;
  int nodes = 0;

  explicit Workspace(const std::string& alignment) {
    set_log_sink([](LogLevel, std::string_view) {});  // placement logs every frame
    register_workspace_types();
    scene.make_active();
    set_screen_size(1080, 1920);
    std::filesystem::create_directories(data);
    std::ofstream(data / "menu.json") << R"({"name": "Root"})";
    set_data_folder(data);
    ar.detect_all();

    Node& sessionNode = scene.create_node("ARSession");
    auto& session = sessionNode.add_component<ArSession>();
    session.tracking = &ar;
    Node& spawn = scene.create_node("SpawnPoint");
    Node& model = model_of_200(scene, spawn);
    hit = &scene.create_node("Placement").add_component<PlaneHit>();
    hit->m_Content = &spawn;
    hit->m_PointCloud = hit->m_PlaneManager = hit->m_RaycastManager = &session;
    c = &scene.create_node("Controller").add_component<ARController>();
    c->SpawnPoint = &spawn;
    c->planeHit = hit;
    c->ARSession = &sessionNode;
    c->res = &model;
    auto it = std::make_shared<item>();
    it->assetName = "Pergola";
    it->alignment = alignment;
    c->item = it;
    model.visit([&](Node&) { return ++nodes, true; });
    loop.frame(1.0f / 60);  // starts
  }
  ~Workspace() {
    set_data_folder({});
    set_log_sink({});
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
  }
};

void run(benchmark::State& state, Workspace& w) {
  for (auto _ : state) w.loop.frame(1.0f / 60);
  state.counters["planes"] = static_cast<double>(w.ar.planes().size());
  state.counters["model_nodes"] = w.nodes;
  state.counters["placed"] = w.c->hasPlane;
}

// A wall product following the right wall.
void BM_WorkspaceFrameWall(benchmark::State& state) {
  Workspace w("vertical");
  run(state, w);
}
BENCHMARK(BM_WorkspaceFrameWall)->Unit(benchmark::kMicrosecond);

// A two-way product with offsets for both surfaces.
void BM_WorkspaceFrameTwoWay(benchmark::State& state) {
  Workspace w("both");
  OffsetData d;
  d.objName = "Pergola";
  d.horizontalMovement = true;
  d.data = {AlignData{PlaneAlignment::horizontal_up, {{0, 0, 0.1f}}, {{0, 0, 0}}, 0},
            AlignData{PlaneAlignment::vertical, {{0, 0.2f, 0}, {0, 0.4f, 0}}, {{0, 0, 0}, {0, 90, 0}}, 1}};
  w.hit->offsetDatas = {OffsetData{"Other", false, {}}, d};
  run(state, w);
}
BENCHMARK(BM_WorkspaceFrameTwoWay)->Unit(benchmark::kMicrosecond);

// Fixed: the raycast still runs (feature points are hidden on every hit) but nothing moves.
void BM_WorkspaceFramePositioned(benchmark::State& state) {
  Workspace w("vertical");
  w.hit->positioned = true;
  run(state, w);
}
BENCHMARK(BM_WorkspaceFramePositioned)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace sv::app
