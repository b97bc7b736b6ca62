// A simulated room: the surfaces the simulated tracking can detect, the feature points it
// can see and where the camera starts. Read from JSON (content/rooms/*.json):
//
//   {
//     "name": "showroom",
//     "default_camera": { "position": [0, 1.5, -1.5], "target": [0, 1.4, 2.5], "fov": 60 },
//     "planes": [
//       { "id": "floor", "alignment": 100, "position": [0, 0, 0], "normal": [0, 1, 0],
//         "outline": [[-3, -2.5], [3, -2.5], [3, 2.5], [-3, 2.5]], "delay": 1.0,
//         "color": "#8c8073" }
//     ],
//     "regions": [ { "name": "window", "kind": "window", "plane": "window_wall", "outline": [...] } ],
//     "point_clouds": [
//       { "id": "floor_points", "points": [[0.2, 0, 0.4], ...] },
//       { "id": "wall_points", "scatter": { "plane": "back_wall", "count": 40, "seed": 7 } }
//     ]
//   }
//
// A plane's pose is "position" plus either "rotation" (Euler degrees) or "normal". From a
// normal the plane's z axis is the world up projected onto the plane (walls: outline y is
// height) or world +Z for a horizontal plane. "outline" is a simple polygon in plane space
// (x, z), metres from "position". "delay" is the seconds of view before it is detected.
// Regions are drawn on a plane (a window, a door); they are never detected themselves, but a
// region of "kind" "window" or "door" is reported with its plane (ArPlane::regions).
// Unknown keys are ignored.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ar/tracking.h"
#include "engine/core/result.h"

namespace sv {

struct RoomPlane {
  std::string id;
  PlaneAlignment alignment = PlaneAlignment::horizontal_up;
  std::string label;  // what the surface is ("wall", "floor", "table", ...); may be empty
  Pose pose;
  std::vector<Vec2> outline;
  float delay = 0;  // seconds of view before detection
  Color color{0.7f, 0.7f, 0.7f, 1};
};

struct RoomRegion {
  std::string name;
  std::string plane;  // id of the plane it lies on
  std::vector<Vec2> outline;  // in that plane's space
  Color color{0.6f, 0.8f, 0.9f, 1};
  // "window", "door" or empty (decoration only); the first two are reported with the plane.
  std::string kind;
  float depth = 0;  // metres the frame lies behind its plane (negative: in front of it)
};

// The room's surfaces as one triangle mesh (a device's scan), world space. Empty: none.
struct RoomMesh {
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;  // per vertex, unit length, facing into the room
  std::vector<std::uint32_t> indices;  // three per triangle
  bool empty() const { return indices.empty(); }
};

struct RoomPointCloud {
  std::string id;
  std::vector<Vec3> points;  // world positions (scattered ones already placed)
};

struct RoomCamera {
  Vec3 position{0, 1.5f, 0};
  Vec3 target{0, 1.5f, 1};
  float fov_y = 60;
};

struct Room {
  std::string name;
  RoomCamera default_camera;
  std::vector<RoomPlane> planes;
  std::vector<RoomRegion> regions;
  std::vector<RoomPointCloud> point_clouds;
  // Where north lies on the floor (unit, level). A room file that names none has its back
  // wall, the one the default camera looks at, facing south.
  Vec3 north{0, 0, 1};
  RoomMesh mesh;

  const RoomPlane* find_plane(std::string_view id) const;
};

// `source` names the text in error messages (a file name).
Result<Room> parse_room(std::string_view json_text, std::string_view source = "room");
// Either format: a capture (captured_room.h) when the text has "spatialEntities", else ours.
Result<Room> load_room_file(const std::string& path);

// A rotation whose up is `normal`, oriented as described above.
Quat plane_rotation_from_normal(Vec3 normal);

// `count` points scattered evenly inside the plane's outline, `lift` metres off it, the same
// ones for the same seed.
std::vector<Vec3> scatter_on_plane(const RoomPlane& plane, std::size_t count, std::uint64_t seed,
                                   float lift = 0.005f);

}  // namespace sv
