// A small workspace for placement: a simulated room (a raised floor, a wall on the right, a
// slightly tilted wall ahead, a ceiling and a feature-point cloud on the right wall), its
// ArSession, PlaneHit moving the spawn point, and a controller with a selected item and a
// model named "Pergola" under the spawn point. The screen is 800 x 600; the camera stands
// at (0, 1.5, 0).
#pragma once
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/catalogue/records.h"
#include "app/workspace/ARController.h"
#include "app/workspace/PlaneHit.h"
#include "app/workspace/register.h"
#include "engine/ar/session.h"
#include "engine/ar/simulated_tracking.h"
#include "engine/assets/data_folder.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/platform/screen.h"
#include "engine/time/frame_loop.h"
#include "tests/support/temp_dir.h"

namespace sv::app {

namespace placement {

inline constexpr sv::Vec3 kStart{7, 7, 7};  // where the spawn point waits before a placement
inline constexpr float kFloorY = 0.25f;

// Where the camera ray meets each surface when look() aims at it.
inline constexpr sv::Vec3 kWallHit{3, 1.5f, 0};   // right wall, normal -X
inline constexpr sv::Vec3 kFloorHit{0, kFloorY, 1.5f};
inline constexpr sv::Vec3 kTiltedHit{0, 1.5f, 4};  // ahead, leaning back a little
inline constexpr sv::Vec3 kCeilingHit{0, 3, 1};
inline constexpr sv::Vec3 kSky{0, 1.5f, -10};      // nothing there

inline sv::RoomPlane room_plane(const char* id, sv::PlaneAlignment a, sv::Vec3 pos, sv::Vec3 normal, float half) {
  sv::RoomPlane p;
  p.id = id;
  p.alignment = a;
  p.pose.position = pos;
  p.pose.rotation = sv::plane_rotation_from_normal(glm::normalize(normal));
  p.outline = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
  return p;
}

inline sv::Room test_room() {
  sv::Room room;
  room.name = "placement";
  room.default_camera = {{0, 1.5f, 0}, {0, 1.5f, 1}, 60};
  room.planes = {
      room_plane("floor", sv::PlaneAlignment::horizontal_up, {0, kFloorY, 0}, {0, 1, 0}, 2.5f),
      room_plane("wall", sv::PlaneAlignment::vertical, {3, 1.5f, 0}, {-1, 0, 0}, 1.2f),
      room_plane("tilted", sv::PlaneAlignment::vertical, {0, 1.5f, 4}, {0, 0.1f, -1}, 1.2f),
      room_plane("ceiling", sv::PlaneAlignment::horizontal_down, {0, 3, 1}, {0, -1, 0}, 0.5f),
  };
  room.point_clouds = {{"wall_points", {{3, 1.4f, 0.1f}, {3, 1.6f, -0.1f}}}};
  return room;
}

using sv::test::TempDir;

struct Workspace {
  sv::LogCapture log;
  TempDir data;
  sv::Vec2 savedScreen = sv::screen_size();
  std::unique_ptr<sv::SimulatedTracking> ar = std::make_unique<sv::SimulatedTracking>(test_room());
  sv::Scene scene;
  sv::FrameLoop loop{scene};
  sv::ArSession* session = nullptr;
  PlaneHit* hit = nullptr;
  ARController* c = nullptr;
  sv::Node *spawn = nullptr, *model = nullptr, *helpPopup = nullptr, *finderUI = nullptr;

  explicit Workspace(const std::string& alignment) {
    register_workspace_types();
    scene.make_active();
    sv::set_screen_size(800, 600);
    sv::set_data_folder(data.path());
    std::ofstream(data.path() / "menu.json") << R"({"name": "Root"})";
    ar->detect_all();

    // The session first: placement then casts against this frame's detections.
    sv::Node& sessionNode = scene.create_node("ARSession");
    session = &sessionNode.add_component<sv::ArSession>();
    session->tracking = ar.get();  // authored managers, not the current service
    spawn = &scene.create_node("SpawnPoint");
    spawn->transform().set_position(kStart);
    model = &scene.create_node("Pergola", spawn);
    hit = &scene.create_node("Placement").add_component<PlaneHit>();
    hit->m_Content = spawn;
    hit->m_PointCloud = hit->m_PlaneManager = hit->m_RaycastManager = session;
    hit->moveEnabled = true;
    helpPopup = &scene.create_node("HelpPopup");
    finderUI = &scene.create_node("FinderUI");
    c = &scene.create_node("Controller").add_component<ARController>();
    c->ARSession = &sessionNode;
    c->SpawnPoint = spawn;
    c->planeHit = hit;
    c->helpPopup = helpPopup;
    c->finderUI = finderUI;
    c->res = model;
    select(alignment);
  }
  ~Workspace() {
    sv::set_data_folder({});
    sv::set_screen_size(static_cast<int>(savedScreen.x), static_cast<int>(savedScreen.y));
  }

  void select(const std::string& alignment) {
    auto it = std::make_shared<item>();
    it->name = "test product";
    it->assetName = "Pergola";
    it->alignment = alignment;
    c->item = it;
  }
  void look(sv::Vec3 target) { ar->camera().look_at(target); }
  void frame() { loop.frame(1.0f / 30); }
  sv::Vec3 pos() const { return spawn->transform().position(); }
  float yaw() const { return spawn->transform().euler_angles().y; }
  bool any_plane_visible() const {
    for (const auto& p : ar->planes())
      if (p.visible) return true;
    return false;
  }
  bool cloud_visible() const {
    for (const auto& p : ar->point_clouds())
      if (p.visible) return true;
    return false;
  }
};

}  // namespace placement

}  // namespace sv::app
