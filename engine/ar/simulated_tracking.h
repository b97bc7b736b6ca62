// Tracking of a simulated room (room.h) seen through an ArCamera, for the desktop app,
// the script runner and tests.
//
//   auto ar = sv::SimulatedTracking::load(SV_CONTENT_DIR "/rooms/showroom.json");
//   if (!ar) { log_error(ar.error().message); ... }
//   (*ar)->camera().look_at({3, 1.2f, 0});
//   (*ar)->update(dt);   // or an ArSession component ticks it every frame
//
// What the camera sees is sampled every update: a grid of rays across the screen (the
// nearest surface of each ray is seen, so surfaces hide what is behind them) plus a ray to
// each plane's centre. A plane is detected once it has been seen for its delay in total
// (seen time adds up across updates, even with gaps); then it stays detected until reset().
// Feature points are reported while they are in view, unhidden and within feature_range();
// a cloud is tracked from the first update that sees one of its points. A room with a mesh
// (a captured room) hides with it too: a plane or point behind the mesh, by more than the
// scan's own roughness, is not seen (the wall behind the couch).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ar/camera.h"
#include "engine/ar/room.h"
#include "engine/ar/triangle_bvh.h"
#include "engine/ar/tracking.h"
#include "engine/core/result.h"

namespace sv {

class SimulatedTracking final : public ArTracking {
 public:
  static constexpr int kViewSamples = 7;  // sample rays per screen side

  // The camera starts at the room's default camera.
  explicit SimulatedTracking(Room room);
  static Result<std::unique_ptr<SimulatedTracking>> load(const std::string& room_file);

  const Room& room() const { return room_; }
  std::optional<Vec3> north() const override { return knows_north_ ? std::optional<Vec3>(room_.north) : std::nullopt; }
  // Plays a device whose world is not turned to the compass (a phone's AR session): north()
  // then says nothing.
  void set_knows_north(bool on) { knows_north_ = on; }

  ArCamera& camera() override { return camera_; }
  const ArCamera& camera() const override { return camera_; }
  void update(float dt) override;
  bool raycast_ray(const Ray& ray, std::vector<ArHit>& hits,
                   TrackableType filter = TrackableType::plane_within_polygon) const override;
  const ArPlane* plane(TrackableId id) const override;
  const std::vector<ArPlane>& planes() const override { return tracked_; }
  const std::vector<ArPointCloud>& point_clouds() const override { return clouds_; }
  void set_planes_visible(bool visible) override;
  bool set_plane_visible(TrackableId id, bool visible) override;
  bool planes_visible() const override { return planes_visible_; }
  void set_points_visible(bool visible) override;
  bool set_point_cloud_visible(TrackableId id, bool visible) override;
  bool points_visible() const override { return points_visible_; }
  void reset() override;

  // Simulation controls.
  void reset_camera();  // back to the room's default camera
  // The id a room plane or cloud has whenever it is tracked; kInvalidTrackable if unknown.
  TrackableId trackable_id(std::string_view room_id) const;
  // A detected plane by its room id; null until detected.
  const ArPlane* find_plane(std::string_view room_id) const;
  float seen_time(std::string_view room_id) const;  // seconds counted towards its delay
  bool detect_now(std::string_view room_id);        // skips the delay; false if unknown
  void detect_all();
  // Room ids of the planes the camera sees right now, in room order (not only detected).
  std::vector<std::string> planes_in_view() const;
  // The nearest hit of a world ray on the room's mesh (false without a mesh or a hit).
  bool raycast_mesh(const Ray& ray, MeshHit& hit, float max_t = 1e30f) const;
  float feature_range() const { return feature_range_; }
  void set_feature_range(float metres) { feature_range_ = metres; }

 private:
  // What a ray test needs of a plane, packed for the per-frame loops.
  struct Geo {
    Vec3 origin{0}, normal{0, 1, 0}, axis_x{1, 0, 0}, axis_z{0, 0, 1};  // plane space in world
    Vec2 lo{0}, hi{0};  // outline bounds, plane space
    std::uint32_t first = 0, count = 0;  // outline vertices in outline_points_
  };
  struct Sim {
    ArPlane plane;  // as it is reported once detected
    bool centre_on_outline = false;
    float delay = 0;
    float seen = 0;
    bool detected = false;
  };
  struct GeoHit {
    float t = 0;
    Vec3 point{0};
    TrackableType type = TrackableType::none;
  };
  bool hit(std::size_t i, const Ray& ray, TrackableType filter, float max_t, GeoHit& out) const;
  // Distance along the ray to the nearest room surface hit inside its outline (any plane,
  // detected or not) nearer than max_t, and which one; -1 when there is none.
  int nearest_surface(const Ray& ray, float& t, float max_t = 1e30f) const;
  void mark_seen(std::vector<char>& seen) const;
  void detect(std::size_t sim_index, std::vector<std::size_t>& added);
  void update_points();
  // Whether the room's mesh hides what lies `t` along the ray.
  bool mesh_hides(const Ray& ray, float t) const;

  Room room_;
  ArCamera camera_;
  std::vector<Sim> sims_;
  std::vector<Geo> geos_;  // parallel to sims_
  std::vector<Vec2> outline_points_;
  TriangleBvh mesh_;
  std::vector<ArPlane> tracked_;
  std::vector<std::size_t> tracked_sim_;  // parallel to tracked_: index into sims_
  std::vector<ArPointCloud> clouds_;
  std::vector<std::size_t> cloud_room_;   // parallel to clouds_: index into room_.point_clouds
  std::vector<char> seen_scratch_;
  bool planes_visible_ = true;
  bool points_visible_ = true;
  float feature_range_ = 8.0f;
  bool knows_north_ = true;
};

}  // namespace sv
