// The AR tracking service as the app sees it: detected planes and feature points of the
// world around the device camera, and raycasts against them.
//
//   sv::ArTracking& ar = *sv::current_tracking();
//   Vec2 centre{float(w / 2), float(h / 2)};
//   for (const ArHit& hit : ar.raycast(centre))        // nearest first, inside outlines
//     if (const ArPlane* p = ar.plane(hit.plane_id); p && p->alignment == PlaneAlignment::vertical) ...
//
// Screen points are pixels with the origin at the bottom-left corner, y up. World space is
// Y up, metres, left-handed: forward +Z, right +X. Only detected planes exist for the caller;
// the list of planes grows while the camera looks around and empties on reset().
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/math.h"

namespace sv {

class ArCamera;

using TrackableId = std::uint64_t;  // 0 is never a valid id
inline constexpr TrackableId kInvalidTrackable = 0;

// How a plane was classified. The app places products on `horizontal_up` (100, floors and
// tables) and `vertical` (200, walls); the other kinds never take part in placement.
enum class PlaneAlignment : std::int32_t {
  none = 0,
  horizontal_up = 100,
  horizontal_down = 101,
  vertical = 200,
  not_axis_aligned = 300,
};
const char* to_string(PlaneAlignment a);
// The alignment with this numeric value, or false for a number that names none.
bool plane_alignment_from_int(std::int64_t value, PlaneAlignment& out);

// What a raycast may hit; flags combine with |.
enum class TrackableType : std::uint32_t {
  none = 0,
  plane_within_polygon = 1u << 0,   // inside the plane's outline
  plane_within_bounds = 1u << 1,    // inside the outline's bounding rectangle (plane space)
  plane_within_infinity = 1u << 2,  // anywhere on the plane's infinite extension
  planes = (1u << 0) | (1u << 1) | (1u << 2),
};
constexpr TrackableType operator|(TrackableType a, TrackableType b) {
  return static_cast<TrackableType>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr TrackableType operator&(TrackableType a, TrackableType b) {
  return static_cast<TrackableType>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr bool any(TrackableType t) { return t != TrackableType::none; }

struct Pose {
  Vec3 position{0};
  Quat rotation{1, 0, 0, 0};
  Vec3 forward() const { return rotation * Vec3(0, 0, 1); }
  Vec3 right() const { return rotation * Vec3(1, 0, 0); }
  Vec3 up() const { return rotation * Vec3(0, 1, 0); }
  Vec3 to_world(Vec3 local) const { return position + rotation * local; }
  Vec3 to_local(Vec3 world) const { return glm::inverse(rotation) * (world - position); }
};

// A window or door frame on a plane, where the tracking knows of one (semantic frames).
struct ArPlaneRegion {
  std::string kind;            // "window" or "door"
  std::vector<Vec2> outline;   // plane space (x, z), projected onto the plane
  Vec2 lo{0}, hi{0};           // the outline's bounding rectangle, plane space
  float depth = 0;             // metres the frame lies behind the plane (negative: in front)
};

// A detected plane. Plane space: the pose's local XZ plane, +Y (the pose's up) is the normal.
struct ArPlane {
  TrackableId id = kInvalidTrackable;
  std::string name;  // the room file's id in the simulation; informative only
  PlaneAlignment alignment = PlaneAlignment::none;
  Pose pose;              // origin of the outline's coordinates; rotation's up is the normal
  Vec3 normal{0, 1, 0};   // world, unit length
  Vec3 center{0};         // world position of the centre of the outline's bounding rectangle
  Vec2 size{0};           // width (plane x) and length (plane z) of that rectangle, metres
  std::vector<Vec2> outline;  // plane-space (x, z) vertices of a simple polygon, metres
  bool visible = true;    // the tracking visualisation draws it (mesh and outline)
  std::string label;      // what the surface is ("wall", "floor", "table"); empty: unknown
  std::vector<ArPlaneRegion> regions;  // frames on it; empty where the device reports none
};

// Feature points currently seen, all on one surface or object.
struct ArPointCloud {
  TrackableId id = kInvalidTrackable;
  std::string name;
  std::vector<Vec3> points;  // world positions; only the points in view this frame
  bool visible = true;       // the tracking visualisation draws it
};

struct ArHit {
  Pose pose;                 // hit point; rotation is the plane's, so its up is the normal
  float distance = 0;        // from the ray origin, metres
  TrackableId plane_id = kInvalidTrackable;
  TrackableType type = TrackableType::none;  // the narrowest requested kind that matched
};

class ArTracking {
 public:
  virtual ~ArTracking() = default;

  // The device camera: where the world is seen from, and the screen rays start.
  virtual ArCamera& camera() = 0;
  virtual const ArCamera& camera() const = 0;

  // Advances tracking by dt seconds of game time (detections, feature points in view).
  virtual void update(float dt) = 0;

  // Hits of a world ray against detected planes, nearest first. Clears `hits` first;
  // returns whether there is at least one. Both faces of a plane are hit.
  virtual bool raycast_ray(const Ray& ray, std::vector<ArHit>& hits,
                           TrackableType filter = TrackableType::plane_within_polygon) const = 0;
  // The same from a screen point through the camera.
  bool raycast(Vec2 screen_point, std::vector<ArHit>& hits,
               TrackableType filter = TrackableType::plane_within_polygon) const;
  std::vector<ArHit> raycast(Vec2 screen_point,
                             TrackableType filter = TrackableType::plane_within_polygon) const;

  // A detected plane by id; null when it is not (or no longer) tracked.
  virtual const ArPlane* plane(TrackableId id) const = 0;
  // Every detected plane, in detection order.
  virtual const std::vector<ArPlane>& planes() const = 0;
  // Every tracked point cloud (seen at least once since the session started).
  virtual const std::vector<ArPointCloud>& point_clouds() const = 0;

  // Visualisation switches. The all-at-once forms also set the default for what is
  // detected later; the per-id forms return false for an unknown id.
  virtual void set_planes_visible(bool visible) = 0;
  virtual bool set_plane_visible(TrackableId id, bool visible) = 0;
  virtual bool planes_visible() const = 0;
  virtual void set_points_visible(bool visible) = 0;
  virtual bool set_point_cloud_visible(TrackableId id, bool visible) = 0;
  virtual bool points_visible() const = 0;

  // Session reset: forgets every plane and point cloud (plane_removed for each plane) and
  // starts detecting again from nothing. The camera stays where it is.
  virtual void reset() = 0;
  // Where north lies on the floor, when the source knows it (a simulated room does).
  virtual std::optional<Vec3> north() const { return std::nullopt; }

  // Raised during update() / reset(), on the main thread.
  Event<const ArPlane&> plane_added;
  Event<const ArPlane&> plane_removed;
};

// The session the app runs with (null when none); the app sets it at start.
ArTracking* current_tracking();
void set_current_tracking(ArTracking* tracking);

}  // namespace sv
