/*
 * Plays a room description as if a device were discovering it. The constructor turns each room
 * plane into a simulation record and a packed geometry entry with the same index; update() then
 * casts rays from the camera, adds up seen time and copies planes that are due into the tracked
 * list, which is what raycasts and lookups by id read. Occlusion tests use the full room geometry,
 * detected or not, plus the mesh if there is one. Events go out last, from copies, so handlers
 * find the lists already settled.
 */
#include "engine/ar/simulated_tracking.h"

#include <algorithm>
#include <cmath>

#include "engine/ar/polygon.h"

namespace sv {
namespace {

// Seen time is summed from frame steps (ten steps of 0.1 s fall a hair short of 1 s).
constexpr float kDelaySlack = 1e-4f;

// Surfaces this close in front of a feature point do not hide it (its own plane).
constexpr float kOcclusionSlack = 0.01f;
// A scan lies this far off the ideal planes fitted to it: nearer than that it hides nothing.
constexpr float kMeshSlack = 0.12f;

}  // namespace

SimulatedTracking::SimulatedTracking(Room room) : room_(std::move(room)) {
  reset_camera();
  if (!room_.mesh.empty()) mesh_ = TriangleBvh(room_.mesh.positions, room_.mesh.indices);
  // Plane ids follow room order from 1, whatever order planes are detected in, so an id survives a
  // reset.
  TrackableId next = 1;
  sims_.reserve(room_.planes.size());
  for (const RoomPlane& rp : room_.planes) {
    Sim s;
    s.plane.id = next++;
    s.plane.name = rp.id;
    s.plane.alignment = rp.alignment;
    s.plane.pose = rp.pose;
    s.plane.normal = glm::normalize(rp.pose.up());
    s.plane.outline = rp.outline;
    s.plane.label = rp.label;
    for (const RoomRegion& rr : room_.regions) {
      // A region without an outline is dropped here, since its bounds below would stay inverted.
      if (rr.plane != rp.id || (rr.kind != "window" && rr.kind != "door") || rr.outline.empty()) continue;
      ArPlaneRegion& g = s.plane.regions.emplace_back();
      g.kind = rr.kind;
      g.outline = rr.outline;
      // Bounds start inverted so that the first vertex replaces both corners.
      g.lo = Vec2(1e30f);
      g.hi = Vec2(-1e30f);
      for (Vec2 v : rr.outline) g.lo = glm::min(g.lo, v), g.hi = glm::max(g.hi, v);
      g.depth = rr.depth;
    }
    Geo g;
    g.origin = rp.pose.position;
    g.normal = s.plane.normal;
    g.axis_x = rp.pose.right();
    g.axis_z = rp.pose.forward();
    // All outlines share one array. After a first plane with four corners, the second plane has
    // first = 4.
    g.first = static_cast<std::uint32_t>(outline_points_.size());
    g.count = static_cast<std::uint32_t>(rp.outline.size());
    outline_points_.insert(outline_points_.end(), rp.outline.begin(), rp.outline.end());
    g.lo = Vec2(1e30f);
    g.hi = Vec2(-1e30f);
    for (Vec2 v : rp.outline) g.lo = glm::min(g.lo, v), g.hi = glm::max(g.hi, v);
    // Without this, an empty outline would keep the inverted bounds and get a huge negative size.
    if (rp.outline.empty()) g.lo = g.hi = Vec2(0);
    // An outline spanning x 0 to 4 and z 0 to 2 has mid (2, 1) and size (4, 2); mid is then moved
    // to world space through the pose.
    Vec2 mid = (g.lo + g.hi) * 0.5f;
    s.plane.center = rp.pose.to_world(Vec3(mid.x, 0, mid.y));
    s.plane.size = g.hi - g.lo;
    // The middle of the bounds can lie off the surface, as in the notch of an L shape; mark_seen()
    // must not aim at it then.
    s.centre_on_outline = point_in_polygon(mid, rp.outline);
    s.delay = rp.delay;
    sims_.push_back(std::move(s));
    geos_.push_back(g);
  }
}

// Ray against one plane with the kinds in `filter`; the narrowest kind that matches wins.
bool SimulatedTracking::hit(std::size_t i, const Ray& ray, TrackableType filter, float max_t, GeoHit& out) const {
  const Geo& g = geos_[i];
  float denom = glm::dot(g.normal, ray.direction);
  // A ray almost parallel to the plane would divide by nearly zero.
  if (std::abs(denom) < 1e-6f) return false;
  // Solves for the point where the ray meets the plane. From 1.5 m above a floor, looking straight
  // down, this is -1.5 / -1 = 1.5.
  float t = glm::dot(g.normal, g.origin - ray.origin) / denom;
  // Written as negations so that a NaN distance is rejected too. Both limits are exclusive.
  if (!(t > 0) || !(t < max_t)) return false;
  Vec3 point = ray.origin + ray.direction * t;
  Vec3 d = point - g.origin;
  // Projecting onto the plane's axes gives outline coordinates, where the cheap bounds check
  // spares most misses the polygon test.
  Vec2 q(glm::dot(d, g.axis_x), glm::dot(d, g.axis_z));
  bool in_bounds = q.x >= g.lo.x && q.x <= g.hi.x && q.y >= g.lo.y && q.y <= g.hi.y;
  TrackableType type = TrackableType::none;
  if (any(filter & TrackableType::plane_within_polygon) && in_bounds &&
      point_in_polygon(q, outline_points_.data() + g.first, g.count))
    type = TrackableType::plane_within_polygon;
  else if (any(filter & TrackableType::plane_within_bounds) && in_bounds)
    type = TrackableType::plane_within_bounds;
  else if (any(filter & TrackableType::plane_within_infinity))
    type = TrackableType::plane_within_infinity;
  if (type == TrackableType::none) return false;
  out = {t, point, type};
  return true;
}

Result<std::unique_ptr<SimulatedTracking>> SimulatedTracking::load(const std::string& room_file) {
  auto room = load_room_file(room_file);
  if (!room) return room.error();
  return std::make_unique<SimulatedTracking>(std::move(room.value()));
}

void SimulatedTracking::reset_camera() {
  camera_.set_fov_y(room_.default_camera.fov_y);
  camera_.set_pose(room_.default_camera.position, camera_.rotation());
  camera_.look_at(room_.default_camera.target);
}

int SimulatedTracking::nearest_surface(const Ray& ray, float& t, float max_t) const {
  int best = -1;
  t = -1;
  GeoHit h;
  // Each hit shortens max_t, so a later plane must be strictly nearer to win; at equal distance
  // the earlier one in room order stays.
  for (std::size_t i = 0; i < geos_.size(); ++i)
    if (hit(i, ray, TrackableType::plane_within_polygon, max_t, h)) {
      best = static_cast<int>(i);
      t = max_t = h.t;
    }
  return best;
}

void SimulatedTracking::mark_seen(std::vector<char>& seen) const {
  seen.assign(sims_.size(), 0);
  Vec2 size = camera_.screen_size();
  float t;
  for (int y = 0; y < kViewSamples; ++y)
    for (int x = 0; x < kViewSamples; ++x) {
      // Samples sit at cell centres: of seven, the first is at 0.5 / 7 of the width and the fourth
      // exactly at half.
      Vec2 p((x + 0.5f) / kViewSamples * size.x, (y + 0.5f) / kViewSamples * size.y);
      const Ray ray = camera_.screen_point_to_ray(p);
      int i = nearest_surface(ray, t);
      if (i >= 0 && !mesh_hides(ray, t)) seen[static_cast<std::size_t>(i)] = 1;
    }
  // Small surfaces between the samples still count when their centre is in view.
  for (std::size_t i = 0; i < sims_.size(); ++i) {
    const Sim& s = sims_[i];
    if (seen[i] || !s.centre_on_outline || !camera_.in_view(s.plane.center)) continue;
    Vec3 d = s.plane.center - camera_.position();
    float dist = glm::length(d);
    // With the camera on the centre itself there is no direction to normalize.
    if (dist < 1e-6f) continue;
    const Ray ray{camera_.position(), d / dist};
    int hit = nearest_surface(ray, t);
    // The ray must reach this very plane first; any other index means something nearer covers its
    // centre.
    if (hit == static_cast<int>(i) && !mesh_hides(ray, t)) seen[i] = 1;
  }
}

void SimulatedTracking::detect(std::size_t i, std::vector<std::size_t>& added) {
  Sim& s = sims_[i];
  if (s.detected) return;
  s.detected = true;
  ArPlane p = s.plane;
  p.visible = planes_visible_;
  tracked_.push_back(std::move(p));
  tracked_sim_.push_back(i);
  // Records an index, not a pointer, because further detections may reallocate tracked_.
  added.push_back(tracked_.size() - 1);
}

void SimulatedTracking::update(float dt) {
  // Negative time must not take back seen time. A step of zero still looks around, so a plane
  // without delay is detected by it.
  if (dt < 0) dt = 0;
  mark_seen(seen_scratch_);
  std::vector<std::size_t> added;
  for (std::size_t i = 0; i < sims_.size(); ++i) {
    if (!seen_scratch_[i]) continue;
    Sim& s = sims_[i];
    s.seen += dt;
    if (!s.detected && s.seen + kDelaySlack >= s.delay) detect(i, added);
  }
  // Runs before the events, so handlers read feature points of this frame.
  update_points();
  // Copies: a handler may reset the session, which clears what we would refer to.
  std::vector<ArPlane> reports;
  for (std::size_t k : added) reports.push_back(tracked_[k]);
  for (const ArPlane& p : reports) plane_added.raise(p);
}

void SimulatedTracking::update_points() {
  float t;
  for (std::size_t c = 0; c < room_.point_clouds.size(); ++c) {
    const RoomPointCloud& rc = room_.point_clouds[c];
    // clouds_ is in order of first sighting, not room order, hence the search through cloud_room_.
    auto it = std::find(cloud_room_.begin(), cloud_room_.end(), c);
    ArPointCloud* cloud = it == cloud_room_.end() ? nullptr : &clouds_[static_cast<std::size_t>(it - cloud_room_.begin())];
    // Points are rebuilt every update; a cloud once tracked stays listed, empty, while none of its
    // points is in view.
    if (cloud) cloud->points.clear();
    for (Vec3 p : rc.points) {
      if (!camera_.in_view(p)) continue;
      Vec3 d = p - camera_.position();
      float dist = glm::length(d);
      if (dist > feature_range_ || dist < 1e-6f) continue;
      const Ray ray{camera_.position(), d / dist};
      // For a point 2 m away, planes hide it only if nearer than 1.99 m, and the mesh only if
      // nearer than 1.88 m.
      if (nearest_surface(ray, t, dist - kOcclusionSlack) >= 0 || mesh_hides(ray, dist)) continue;
      if (!cloud) {
        // Cloud ids follow the plane ids, so one id never names two things.
        ArPointCloud fresh;
        // With six planes the first cloud gets id 7. trackable_id() repeats this formula, so the
        // two must change together.
        fresh.id = static_cast<TrackableId>(sims_.size() + c + 1);
        fresh.name = rc.id;
        fresh.visible = points_visible_;
        clouds_.push_back(std::move(fresh));
        cloud_room_.push_back(c);
        cloud = &clouds_.back();
      }
      cloud->points.push_back(p);
    }
  }
}

bool SimulatedTracking::mesh_hides(const Ray& ray, float t) const {
  // Within the slack there is no stretch of ray left to search.
  if (mesh_.empty() || t <= kMeshSlack) return false;
  MeshHit h;
  return mesh_.raycast(ray, t - kMeshSlack, h);
}

bool SimulatedTracking::raycast_mesh(const Ray& ray, MeshHit& hit, float max_t) const {
  if (mesh_.empty()) return false;
  return mesh_.raycast(Ray{ray.origin, glm::normalize(ray.direction)}, max_t, hit);
}

bool SimulatedTracking::raycast_ray(const Ray& ray, std::vector<ArHit>& hits, TrackableType filter) const {
  hits.clear();
  // Unit length makes h.t a distance in metres. Nothing is occluded here: a detected plane behind
  // another is reported as well.
  Ray r{ray.origin, glm::normalize(ray.direction)};
  GeoHit h;
  for (std::size_t k = 0; k < tracked_.size(); ++k)
    if (hit(tracked_sim_[k], r, filter, 1e30f, h)) {
      ArHit& out = hits.emplace_back();
      out.pose.position = h.point;
      out.pose.rotation = tracked_[k].pose.rotation;
      out.distance = h.t;
      out.plane_id = tracked_[k].id;
      out.type = h.type;
    }
  std::sort(hits.begin(), hits.end(), [](const ArHit& a, const ArHit& b) { return a.distance < b.distance; });
  return !hits.empty();
}

const ArPlane* SimulatedTracking::plane(TrackableId id) const {
  // The pointer refers into tracked_, so a later detection or reset may invalidate it.
  for (const ArPlane& p : tracked_)
    if (p.id == id) return &p;
  return nullptr;
}

void SimulatedTracking::set_planes_visible(bool visible) {
  planes_visible_ = visible;
  for (ArPlane& p : tracked_) p.visible = visible;
}

bool SimulatedTracking::set_plane_visible(TrackableId id, bool visible) {
  for (ArPlane& p : tracked_)
    if (p.id == id) {
      p.visible = visible;
      return true;
    }
  return false;
}

void SimulatedTracking::set_points_visible(bool visible) {
  points_visible_ = visible;
  for (ArPointCloud& c : clouds_) c.visible = visible;
}

bool SimulatedTracking::set_point_cloud_visible(TrackableId id, bool visible) {
  for (ArPointCloud& c : clouds_)
    if (c.id == id) {
      c.visible = visible;
      return true;
    }
  return false;
}

void SimulatedTracking::reset() {
  // Planes are moved out and all state cleared before any event, so a plane_removed handler
  // already sees an empty session. The visibility defaults are kept.
  std::vector<ArPlane> removed = std::move(tracked_);
  tracked_.clear();
  tracked_sim_.clear();
  clouds_.clear();
  cloud_room_.clear();
  for (Sim& s : sims_) {
    s.seen = 0;
    s.detected = false;
  }
  for (const ArPlane& p : removed) plane_removed.raise(p);
}

TrackableId SimulatedTracking::trackable_id(std::string_view room_id) const {
  // Works before detection, since ids are fixed by room order. Planes are searched first, so a
  // plane wins over a cloud of the same name.
  for (const Sim& s : sims_)
    if (s.plane.name == room_id) return s.plane.id;
  for (std::size_t c = 0; c < room_.point_clouds.size(); ++c)
    if (room_.point_clouds[c].id == room_id) return static_cast<TrackableId>(sims_.size() + c + 1);
  return kInvalidTrackable;
}

const ArPlane* SimulatedTracking::find_plane(std::string_view room_id) const {
  for (const ArPlane& p : tracked_)
    if (p.name == room_id) return &p;
  return nullptr;
}

float SimulatedTracking::seen_time(std::string_view room_id) const {
  for (const Sim& s : sims_)
    if (s.plane.name == room_id) return s.seen;
  return 0;
}

bool SimulatedTracking::detect_now(std::string_view room_id) {
  for (std::size_t i = 0; i < sims_.size(); ++i)
    if (sims_[i].plane.name == room_id) {
      std::vector<std::size_t> added;
      detect(i, added);
      // A plane that was already detected adds nothing, so no second event is raised, yet the call
      // still returns true.
      if (!added.empty()) {
        ArPlane copy = tracked_[added.front()];
        plane_added.raise(copy);
      }
      return true;
    }
  return false;
}

void SimulatedTracking::detect_all() {
  std::vector<std::size_t> added;
  // Everything is tracked before the first event, so each handler can look up the whole set.
  for (std::size_t i = 0; i < sims_.size(); ++i) detect(i, added);
  std::vector<ArPlane> reports;
  for (std::size_t k : added) reports.push_back(tracked_[k]);
  for (const ArPlane& p : reports) plane_added.raise(p);
}

std::vector<std::string> SimulatedTracking::planes_in_view() const {
  // Uses its own buffer, leaving the one update() works with untouched.
  std::vector<char> seen;
  mark_seen(seen);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < sims_.size(); ++i)
    if (seen[i]) out.push_back(sims_[i].plane.name);
  return out;
}

}  // namespace sv
