#include "engine/ar/webxr_tracking.h"

#include <algorithm>
#include <cmath>

#include "engine/ar/polygon.h"

namespace sv {
namespace {

// Hit planes (made from a hit where no detected plane lies under it) have keys of their own,
// one per alignment, beyond any key the bridge hands out.
constexpr std::uint32_t kHitPlaneKey = 0xffffff00u;
// A hit lies on a detected plane when it is this close to it and inside its outline grown by
// the same margin (the hit test and the plane outline come from different estimates).
constexpr float kOnPlane = 0.03f;
// Half the side of a hit plane: large enough that a product placed on it finds it again.
constexpr float kHitPlaneHalf = 0.5f;
// A frame belongs to a wall facing the same way (within 18 degrees) and at most this far in
// front of or behind it.
constexpr float kSameFacing = 0.95f;
constexpr float kFrameDepth = 0.15f;

bool is_centre_ray(const ArCamera& camera, const Ray& ray) {
  const Vec3 centre = camera.screen_point_to_ray(camera.screen_size() * 0.5f).direction;
  return glm::length(ray.origin - camera.position()) < 1e-3f && glm::dot(glm::normalize(ray.direction), centre) > 0.99999f;
}

// "window" or "door" for a frame's label ("window frame", "door"), else empty.
std::string frame_kind(const std::string& label) {
  if (label.find("window") != std::string::npos) return "window";
  if (label.find("door") != std::string::npos) return "door";
  return "";
}

}  // namespace

Pose pose_from_xr(Vec3 p, Quat q) {
  Pose out;
  out.position = {p.x, p.y, -p.z};
  // Mirroring across the XY plane turns a rotation's axis (x, y, z) into (-x, -y, z).
  out.rotation = glm::normalize(Quat(q.w, -q.x, -q.y, q.z));
  return out;
}

void pose_to_xr(const Pose& pose, Vec3& p, Quat& q) {
  p = {pose.position.x, pose.position.y, -pose.position.z};
  q = glm::normalize(Quat(pose.rotation.w, -pose.rotation.x, -pose.rotation.y, pose.rotation.z));
}

PlaneAlignment alignment_of_normal(Vec3 normal) {
  const float up = glm::normalize(normal).y;
  const float c = std::cos(glm::radians(20.0f));
  const float s = std::sin(glm::radians(20.0f));
  if (up >= c) return PlaneAlignment::horizontal_up;
  if (up <= -c) return PlaneAlignment::horizontal_down;
  if (std::abs(up) <= s) return PlaneAlignment::vertical;
  return PlaneAlignment::not_axis_aligned;
}

WebXrTracking::WebXrTracking() { camera_.set_clip(0.05f, 100.0f); }

void WebXrTracking::set_viewer(Vec3 xr_position, Quat xr_orientation, float fov_y_degrees, Vec2 pixels) {
  const Pose pose = pose_from_xr(xr_position, xr_orientation);
  camera_.set_pose(pose.position, pose.rotation);
  camera_.set_fov_y(fov_y_degrees);
  camera_.set_screen_size(pixels);
  lost_ = false;
}

void WebXrTracking::set_tracking_lost() {
  lost_ = true;
  centre_hit_.reset();
}

ArPlane WebXrTracking::make_plane(TrackableId id, const Pose& pose, std::vector<Vec2> outline) const {
  ArPlane p;
  p.id = id;
  p.pose = pose;
  p.normal = glm::normalize(pose.up());
  p.alignment = alignment_of_normal(p.normal);
  Vec2 lo{1e30f}, hi{-1e30f};
  for (Vec2 v : outline) lo = glm::min(lo, v), hi = glm::max(hi, v);
  if (outline.empty()) lo = hi = Vec2(0);
  p.size = hi - lo;
  const Vec2 mid = (lo + hi) * 0.5f;
  p.center = pose.to_world({mid.x, 0, mid.y});
  p.outline = std::move(outline);
  p.visible = planes_visible_;
  return p;
}

TrackableId WebXrTracking::plane_for_key(std::uint32_t key) const {
  for (std::size_t i = 0; i < tracked_.size(); ++i)
    if (tracked_[i].key == key) return planes_[i].id;
  return kInvalidTrackable;
}

void WebXrTracking::begin_planes() {
  for (Tracked& t : tracked_) t.reported = t.key >= kHitPlaneKey;  // hit planes are ours to keep
}

void WebXrTracking::report_plane(const XrPlaneReport& r) {
  Pose pose = pose_from_xr(r.position, r.orientation_q);
  // The mirror turns plane space too: a polygon vertex (x, 0, z) lies at (x, -z) in ours.
  std::vector<Vec2> outline;
  outline.reserve(r.polygon.size());
  for (Vec3 v : r.polygon) outline.push_back({v.x, -v.z});
  std::size_t i = 0;
  while (i < tracked_.size() && tracked_[i].key != r.key) ++i;
  // Devices differ in which face of a surface they call its normal (the emulator's rooms
  // point theirs into the walls and the floor). The side the device first saw it from is
  // its front: the floor's normal points up into the room, a wall's towards the viewer.
  const bool flip = i < tracked_.size() ? tracked_[i].flipped
                                        : glm::dot(camera_.position() - pose.position, pose.up()) < 0;
  if (flip) {
    pose.rotation = glm::normalize(pose.rotation * glm::angleAxis(glm::pi<float>(), Vec3(1, 0, 0)));
    for (Vec2& v : outline) v.y = -v.y;
  } else {
    // The mirror reverses the polygon's winding; reversed again it winds as the device gave it.
    std::reverse(outline.begin(), outline.end());
  }
  ArPlane p = make_plane(i < planes_.size() ? planes_[i].id : next_id_++, pose, std::move(outline));
  p.label = r.label;
  p.name = r.label.empty() ? "plane " + std::to_string(r.key) : r.label + " " + std::to_string(r.key);
  if (r.orientation == "vertical" && p.alignment == PlaneAlignment::not_axis_aligned) p.alignment = PlaneAlignment::vertical;
  if (i < planes_.size()) {
    p.visible = planes_[i].visible;
    planes_[i] = std::move(p);
    tracked_[i].reported = true;
    return;
  }
  planes_.push_back(std::move(p));
  tracked_.push_back({r.key, true, flip});
  const ArPlane copy = planes_.back();
  plane_added.raise(copy);
}

void WebXrTracking::end_planes() {
  for (std::size_t i = planes_.size(); i-- > 0;) {
    if (tracked_[i].reported) continue;
    const ArPlane gone = planes_[i];
    planes_.erase(planes_.begin() + static_cast<std::ptrdiff_t>(i));
    tracked_.erase(tracked_.begin() + static_cast<std::ptrdiff_t>(i));
    plane_removed.raise(gone);
  }
  find_regions();
}

void WebXrTracking::find_regions() {
  // A device that labels its planes reports a window or door frame as a plane of its own; on
  // the wall it lies on it is the wall's region, where the window fitting looks for it.
  for (ArPlane& wall : planes_) {
    if (wall.alignment != PlaneAlignment::vertical || !frame_kind(wall.label).empty()) continue;
    wall.regions.clear();
    Vec2 lo{1e30f}, hi{-1e30f};
    for (Vec2 v : wall.outline) lo = glm::min(lo, v), hi = glm::max(hi, v);
    for (const ArPlane& frame : planes_) {
      const std::string kind = frame_kind(frame.label);
      if (kind.empty() || std::abs(glm::dot(frame.normal, wall.normal)) < kSameFacing) continue;
      const float behind = glm::dot(wall.pose.position - frame.center, wall.normal);
      if (std::abs(behind) > kFrameDepth) continue;
      ArPlaneRegion r;
      r.kind = kind;
      r.depth = behind;
      r.lo = Vec2(1e30f);
      r.hi = Vec2(-1e30f);
      for (Vec2 v : frame.outline) {
        const Vec3 l = wall.pose.to_local(frame.pose.to_world({v.x, 0, v.y}));
        r.outline.push_back({l.x, l.z});
        r.lo = glm::min(r.lo, r.outline.back());
        r.hi = glm::max(r.hi, r.outline.back());
      }
      const Vec2 mid = (r.lo + r.hi) * 0.5f;
      if (r.outline.size() < 3 || glm::any(glm::lessThan(mid, lo)) || glm::any(glm::greaterThan(mid, hi))) continue;
      wall.regions.push_back(std::move(r));
    }
  }
}

void WebXrTracking::set_centre_hit(Vec3 xr_position, Quat xr_orientation) {
  Pose hit = pose_from_xr(xr_position, xr_orientation);
  const Vec3 normal = glm::normalize(hit.up());
  // On a detected plane: the hit takes that plane's rotation, as every plane hit does.
  for (const ArPlane& p : planes_) {
    if (tracked_[static_cast<std::size_t>(&p - planes_.data())].key >= kHitPlaneKey) continue;
    if (std::abs(glm::dot(p.normal, normal)) < 0.9f) continue;
    const Vec3 local = p.pose.to_local(hit.position);
    if (std::abs(local.y) > kOnPlane) continue;
    const Vec2 at{local.x, local.z};
    bool inside = point_in_polygon(at, p.outline);
    for (std::size_t k = 0; !inside && k < p.outline.size(); ++k) {
      const Vec2 a = p.outline[k], b = p.outline[(k + 1) % p.outline.size()];
      const Vec2 ab = b - a;
      const float t = glm::clamp(glm::dot(at - a, ab) / std::max(glm::dot(ab, ab), 1e-12f), 0.0f, 1.0f);
      inside = glm::length(at - (a + t * ab)) <= kOnPlane;
    }
    if (!inside) continue;
    hit.rotation = p.pose.rotation;
    centre_hit_ = hit;
    centre_plane_ = p.id;
    return;
  }
  // No detected plane there: a plane of the hit's own, one per alignment, moved to the hit.
  const PlaneAlignment kind = alignment_of_normal(normal);
  const std::uint32_t key = kHitPlaneKey + (kind == PlaneAlignment::horizontal_up     ? 1u
                                            : kind == PlaneAlignment::horizontal_down ? 2u
                                            : kind == PlaneAlignment::vertical        ? 3u
                                                                                      : 4u);
  const std::vector<Vec2> square{{-kHitPlaneHalf, -kHitPlaneHalf}, {-kHitPlaneHalf, kHitPlaneHalf},
                                 {kHitPlaneHalf, kHitPlaneHalf}, {kHitPlaneHalf, -kHitPlaneHalf}};
  TrackableId id = plane_for_key(key);
  if (id == kInvalidTrackable) {
    ArPlane p = make_plane(next_id_++, hit, square);
    p.name = "hit " + std::string(to_string(p.alignment));
    id = p.id;
    planes_.push_back(std::move(p));
    tracked_.push_back({key, true, false});
    { const ArPlane copy = planes_.back(); plane_added.raise(copy); };
  } else {
    for (ArPlane& p : planes_)
      if (p.id == id) {
        const bool visible = p.visible;
        const std::string name = p.name;
        p = make_plane(id, hit, square);
        p.visible = visible;
        p.name = name;
      }
  }
  centre_hit_ = hit;
  centre_plane_ = id;
}

bool WebXrTracking::raycast_ray(const Ray& ray, std::vector<ArHit>& hits, TrackableType filter) const {
  hits.clear();
  if (lost_) return false;
  const Vec3 dir = glm::normalize(ray.direction);
  if (centre_hit_ && is_centre_ray(camera_, ray)) {
    ArHit h;
    h.pose = *centre_hit_;
    h.distance = glm::length(centre_hit_->position - ray.origin);
    h.plane_id = centre_plane_;
    h.type = any(filter & TrackableType::plane_within_polygon) ? TrackableType::plane_within_polygon
             : any(filter & TrackableType::plane_within_bounds) ? TrackableType::plane_within_bounds
                                                                : TrackableType::plane_within_infinity;
    hits.push_back(h);
  }
  for (std::size_t i = 0; i < planes_.size(); ++i) {
    const ArPlane& p = planes_[i];
    if (tracked_[i].key >= kHitPlaneKey) continue;  // only the centre ray knows where they are
    const float denom = glm::dot(dir, p.normal);
    if (std::abs(denom) < 1e-6f) continue;
    const float t = glm::dot(p.pose.position - ray.origin, p.normal) / denom;
    if (t <= 0) continue;
    const Vec3 world = ray.origin + t * dir;
    const Vec3 local = p.pose.to_local(world);
    const Vec2 at{local.x, local.z};
    TrackableType type = TrackableType::none;
    Vec2 lo{1e30f}, hi{-1e30f};
    for (Vec2 v : p.outline) lo = glm::min(lo, v), hi = glm::max(hi, v);
    if (any(filter & TrackableType::plane_within_polygon) && point_in_polygon(at, p.outline))
      type = TrackableType::plane_within_polygon;
    else if (any(filter & TrackableType::plane_within_bounds) && at.x >= lo.x && at.x <= hi.x && at.y >= lo.y && at.y <= hi.y)
      type = TrackableType::plane_within_bounds;
    else if (any(filter & TrackableType::plane_within_infinity))
      type = TrackableType::plane_within_infinity;
    if (type == TrackableType::none) continue;
    if (!hits.empty() && hits.front().plane_id == p.id && std::abs(hits.front().distance - t) < kOnPlane) continue;
    ArHit h;
    h.pose.position = world;
    h.pose.rotation = p.pose.rotation;
    h.distance = t;
    h.plane_id = p.id;
    h.type = type;
    hits.push_back(h);
  }
  // The hit test's result stays first: it is the device's own answer for the centre.
  const bool centre_first = centre_hit_ && !hits.empty() && hits.front().plane_id == centre_plane_ && is_centre_ray(camera_, ray);
  std::stable_sort(hits.begin() + (centre_first ? 1 : 0), hits.end(),
                   [](const ArHit& a, const ArHit& b) { return a.distance < b.distance; });
  return !hits.empty();
}

const ArPlane* WebXrTracking::plane(TrackableId id) const {
  for (const ArPlane& p : planes_)
    if (p.id == id) return &p;
  return nullptr;
}

void WebXrTracking::set_planes_visible(bool visible) {
  planes_visible_ = visible;
  for (ArPlane& p : planes_) p.visible = visible;
}

bool WebXrTracking::set_plane_visible(TrackableId id, bool visible) {
  for (ArPlane& p : planes_)
    if (p.id == id) {
      p.visible = visible;
      return true;
    }
  return false;
}

void WebXrTracking::reset() {
  centre_hit_.reset();
  centre_plane_ = kInvalidTrackable;
  std::vector<ArPlane> gone;
  gone.swap(planes_);
  tracked_.clear();
  for (const ArPlane& p : gone) plane_removed.raise(p);
}

AnchorId WebXrTracking::request_anchor(const Pose& pose) {
  const AnchorId id = next_anchor_++;
  anchors_.push_back({id, pose});
  AnchorRequest r{id, {}, {}};
  pose_to_xr(pose, r.xr_position, r.xr_orientation);
  requests_.push_back(r);
  return id;
}

std::vector<WebXrTracking::AnchorRequest> WebXrTracking::take_anchor_requests() {
  std::vector<AnchorRequest> out;
  out.swap(requests_);
  return out;
}

void WebXrTracking::set_anchor_pose(AnchorId id, Vec3 xr_position, Quat xr_orientation) {
  for (Anchor& a : anchors_)
    if (a.id == id) a.pose = pose_from_xr(xr_position, xr_orientation);
}

std::optional<Pose> WebXrTracking::anchor_pose(AnchorId id) const {
  for (const Anchor& a : anchors_)
    if (a.id == id) return a.pose;
  return std::nullopt;
}

void WebXrTracking::release_anchor(AnchorId id) {
  const auto it = std::find_if(anchors_.begin(), anchors_.end(), [&](const Anchor& a) { return a.id == id; });
  if (it == anchors_.end()) return;
  anchors_.erase(it);
  // A request the bridge has not taken yet is simply dropped.
  const auto req = std::find_if(requests_.begin(), requests_.end(), [&](const AnchorRequest& r) { return r.id == id; });
  if (req != requests_.end()) requests_.erase(req);
  else released_.push_back(id);
}

std::vector<AnchorId> WebXrTracking::take_released_anchors() {
  std::vector<AnchorId> out;
  out.swap(released_);
  return out;
}

void WebXrTracking::set_estimated_light(Vec3 xr_direction_to_light, Vec3 intensity) {
  // WebXR gives the direction towards the light; ours is where the light travels.
  EstimatedLight l;
  l.direction = -glm::normalize(Vec3(xr_direction_to_light.x, xr_direction_to_light.y, -xr_direction_to_light.z));
  l.intensity = intensity;
  light_ = l;
}

}  // namespace sv
