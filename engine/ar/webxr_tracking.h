// Tracking in a browser's WebXR `immersive-ar` session: the third ArTracking beside the
// simulated room and the captured room. The browser's bridge (engine/ar/web/) reports each XR
// frame here: the viewer's pose and field of view, the result of the hit-test source cast from
// the screen centre, the detected planes and the anchors' poses. Nothing here calls the
// browser, so the whole class runs (and is tested) on the desktop too.
//
//   WebXrTracking xr;
//   xr.set_viewer(xr_position, xr_orientation, fov_y, {w, h});   // every XR frame
//   xr.set_centre_hit(hit_position, hit_orientation);            // or clear_centre_hit()
//   xr.begin_planes(); xr.report_plane(p); ...; xr.end_planes();
//   set_current_tracking(&xr);                                   // placement raycasts it
//
// WebXR's space is right-handed (Y up, the viewer looks along -Z); the engine's is left-handed
// (Y up, forward +Z). Both share the origin and the X and Y axes: every position and rotation
// crossing over has its Z mirrored (from_xr / to_xr).
//
// The centre ray's hits: a ray from the camera through the screen centre (placement's ray)
// gets the hit-test result first, on the detected plane it lies on, or else on a plane made
// from the hit itself (one per alignment, its orientation telling floor from wall), since a
// device that finds surfaces without reporting planes still gives hit tests. Every other ray
// hits the detected planes only. While tracking is lost the viewer does not move and no ray
// hits anything.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/ar/camera.h"
#include "engine/ar/tracking.h"

namespace sv {

// Mirrors Z: a pose in WebXR's right-handed space as an engine pose, and back.
Pose pose_from_xr(Vec3 xr_position, Quat xr_orientation);
void pose_to_xr(const Pose& pose, Vec3& xr_position, Quat& xr_orientation);
// What a surface with this world (engine) normal is: floors and tables face up within 20
// degrees, ceilings down, walls lie within 20 degrees of vertical; the rest is neither.
PlaneAlignment alignment_of_normal(Vec3 normal);

// A plane as the browser reports it (XRPlane): its space's pose and its polygon, in WebXR's
// space. `key` is the bridge's number for the XRPlane object, stable while it is tracked.
struct XrPlaneReport {
  std::uint32_t key = 0;
  std::string orientation;  // "horizontal", "vertical", or empty when the device gives none
  std::string label;        // semanticLabel: "wall", "floor", "window frame"; empty: unknown
  Vec3 position{0};
  Quat orientation_q{1, 0, 0, 0};
  std::vector<Vec3> polygon;  // plane space, y = 0
};

using AnchorId = std::uint32_t;

class WebXrTracking final : public ArTracking {
 public:
  WebXrTracking();

  // ---- reports of the browser, each XR frame ----
  // The viewer (the phone's camera) in WebXR's space; fov_y in degrees; the layer's pixels.
  void set_viewer(Vec3 xr_position, Quat xr_orientation, float fov_y_degrees, Vec2 pixels);
  // The frame had no viewer pose: tracking is lost until the next set_viewer.
  void set_tracking_lost();
  bool tracking_lost() const { return lost_; }
  // The nearest hit of the screen-centre hit-test source this frame (its +Y is the normal).
  void set_centre_hit(Vec3 xr_position, Quat xr_orientation);
  void clear_centre_hit() { centre_hit_.reset(); }
  const std::optional<Pose>& centre_hit() const { return centre_hit_; }  // engine space
  TrackableId centre_hit_plane() const { return centre_plane_; }
  // The detected planes of this frame, whole: the planes not reported again are removed. A
  // plane labelled as a window or door frame that lies on a wall becomes that wall's region.
  // A plane's normal faces the side the viewer first saw it from. Call after set_viewer.
  void begin_planes();
  void report_plane(const XrPlaneReport& report);
  void end_planes();

  // ---- anchors ----
  // Asks for an anchor at an engine pose; the bridge takes the requests (take_anchor_requests)
  // and reports the anchor's pose every frame once the browser has made it.
  AnchorId request_anchor(const Pose& pose);
  struct AnchorRequest {
    AnchorId id;
    Vec3 xr_position;
    Quat xr_orientation;
  };
  std::vector<AnchorRequest> take_anchor_requests();
  void set_anchor_pose(AnchorId id, Vec3 xr_position, Quat xr_orientation);
  // The anchor's latest pose (the requested one until the browser reports).
  std::optional<Pose> anchor_pose(AnchorId id) const;
  void release_anchor(AnchorId id);
  std::vector<AnchorId> take_released_anchors();

  // Light estimation, where granted: the main light's direction (engine space, where the
  // light travels) and its intensity; reported by the bridge.
  struct EstimatedLight {
    Vec3 direction{0, -1, 0};
    Vec3 intensity{1, 1, 1};
  };
  void set_estimated_light(Vec3 xr_direction_to_light, Vec3 intensity);
  const std::optional<EstimatedLight>& estimated_light() const { return light_; }

  // ---- ArTracking ----
  ArCamera& camera() override { return camera_; }
  const ArCamera& camera() const override { return camera_; }
  void update(float) override {}  // the browser's frames drive it
  bool raycast_ray(const Ray& ray, std::vector<ArHit>& hits,
                   TrackableType filter = TrackableType::plane_within_polygon) const override;
  const ArPlane* plane(TrackableId id) const override;
  const std::vector<ArPlane>& planes() const override { return planes_; }
  const std::vector<ArPointCloud>& point_clouds() const override { return clouds_; }
  void set_planes_visible(bool visible) override;
  bool set_plane_visible(TrackableId id, bool visible) override;
  bool planes_visible() const override { return planes_visible_; }
  void set_points_visible(bool visible) override { points_visible_ = visible; }
  bool set_point_cloud_visible(TrackableId, bool) override { return false; }  // WebXR has none
  bool points_visible() const override { return points_visible_; }
  // Forgets every plane (plane_removed each) and the centre hit; the browser reports the
  // planes again as it sees them. Anchors stay: they belong to the placed product.
  void reset() override;

 private:
  struct Tracked {
    std::uint32_t key;  // the bridge's key; hit planes use 0xffffff00 + alignment class
    bool reported = false;
    bool flipped = false;  // its normal turned to the side it was first seen from
  };
  ArPlane make_plane(TrackableId id, const Pose& pose, std::vector<Vec2> outline) const;
  TrackableId plane_for_key(std::uint32_t key) const;
  void find_regions();  // the window and door frames on each wall

  ArCamera camera_;
  bool lost_ = true;
  std::optional<Pose> centre_hit_;
  TrackableId centre_plane_ = kInvalidTrackable;
  std::vector<ArPlane> planes_;
  std::vector<Tracked> tracked_;  // parallel to planes_
  std::vector<ArPointCloud> clouds_;
  TrackableId next_id_ = 1;
  bool planes_visible_ = true;
  bool points_visible_ = true;
  struct Anchor {
    AnchorId id;
    Pose pose;
  };
  std::vector<Anchor> anchors_;
  std::vector<AnchorRequest> requests_;
  std::vector<AnchorId> released_;
  AnchorId next_anchor_ = 1;
  std::optional<EstimatedLight> light_;
};

}  // namespace sv
