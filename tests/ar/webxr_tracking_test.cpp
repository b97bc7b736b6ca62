#include "engine/ar/webxr_tracking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sv {
namespace {

// What the emulated headset in the small office reported (iwer with its synthetic
// environment): standing at the local space's origin, the centre hit test finds the wall
// ahead 1.03 m away, its +Y turned towards the viewer.
const Vec3 kWallHitXr{0, 0, -1.0325685f};
const Quat kWallHitXrQ{0.7070988f, 0.7070988f, 0.0033588f, -0.0033588f};  // w, x, y, z

Quat xr_quat(float degrees, Vec3 axis) { return glm::angleAxis(glm::radians(degrees), glm::normalize(axis)); }

// The viewer at WebXR's origin, looking along its -Z, on a 640 x 360 layer.
void view_from_origin(WebXrTracking& xr) { xr.set_viewer({0, 0, 0}, Quat(1, 0, 0, 0), 60, {640, 360}); }

Vec2 centre(const ArTracking& t) { return t.camera().screen_size() * 0.5f; }

// A floor 1.5 m below the viewer: a 4 x 4 m square around the origin, in WebXR's terms.
XrPlaneReport xr_floor(std::uint32_t key = 7) {
  XrPlaneReport r;
  r.key = key;
  r.orientation = "horizontal";
  r.label = "floor";
  r.position = {0, -1.5f, 0};
  r.polygon = {{-2, 0, -2}, {2, 0, -2}, {2, 0, 2}, {-2, 0, 2}};
  return r;
}

TEST(WebXrTracking, WebXrSpaceMirrorsZAndRoundTrips) {
  // The viewer's forward (-Z in WebXR) is the engine camera's forward (+Z).
  WebXrTracking xr;
  view_from_origin(xr);
  EXPECT_LT(glm::length(xr.camera().forward() - Vec3(0, 0, 1)), 1e-6f);
  EXPECT_LT(glm::length(xr.camera().up() - Vec3(0, 1, 0)), 1e-6f);
  EXPECT_LT(glm::length(xr.camera().right() - Vec3(1, 0, 0)), 1e-6f);
  // A viewer turned 90 degrees to its left (about +Y in WebXR) looks along WebXR's -X: the
  // engine's -X as well, since X is shared.
  xr.set_viewer({1, 2, 3}, xr_quat(90, {0, 1, 0}), 60, {640, 360});
  EXPECT_LT(glm::length(xr.camera().forward() - Vec3(-1, 0, 0)), 1e-5f);
  EXPECT_LT(glm::length(xr.camera().position() - Vec3(1, 2, -3)), 1e-6f);
  const struct { Vec3 p; Quat q; } poses[] = {
      {{0, 0, 0}, Quat(1, 0, 0, 0)},
      {{0.3f, -1.2f, 4}, xr_quat(37, {0, 1, 0})},
      {{-2, 0.5f, -0.1f}, xr_quat(120, {1, 0.4f, -0.3f})},
      {kWallHitXr, kWallHitXrQ},
  };
  for (const auto& c : poses) {
    Vec3 p;
    Quat q;
    pose_to_xr(pose_from_xr(c.p, c.q), p, q);
    EXPECT_LT(glm::length(p - c.p), 1e-6f);
    EXPECT_GT(std::abs(glm::dot(q, glm::normalize(c.q))), 1 - 1e-6f);
    // A point given in the pose's own frame lands on the mirror image of where WebXR puts it.
    const Vec3 local{0.2f, 0.7f, -0.4f};
    const Vec3 xr_world = c.p + glm::normalize(c.q) * local;
    const Vec3 ours = pose_from_xr(c.p, c.q).to_world({local.x, local.y, -local.z});
    EXPECT_LT(glm::length(ours - Vec3(xr_world.x, xr_world.y, -xr_world.z)), 1e-5f);
  }
}

TEST(WebXrTracking, AlignmentFollowsTheNormal) {
  const struct { Vec3 normal; PlaneAlignment want; } cases[] = {
      {{0, 1, 0}, PlaneAlignment::horizontal_up},
      {{0.2f, 1, 0}, PlaneAlignment::horizontal_up},     // 11 degrees off: a floor all the same
      {{0, -1, 0}, PlaneAlignment::horizontal_down},
      {{0, 0, -1}, PlaneAlignment::vertical},
      {{1, 0.3f, 0}, PlaneAlignment::vertical},          // 17 degrees off
      {{1, 1, 0}, PlaneAlignment::not_axis_aligned},     // a ramp
  };
  for (const auto& c : cases) EXPECT_EQ(alignment_of_normal(c.normal), c.want) << to_string(c.want);
}

TEST(WebXrTracking, CentreHitWithoutPlanesMakesAPlaneOfItsOrientation) {
  WebXrTracking xr;
  view_from_origin(xr);
  std::vector<TrackableId> added;
  xr.plane_added.add(&xr, "t", [&](const ArPlane& p) { added.push_back(p.id); });
  xr.set_centre_hit(kWallHitXr, kWallHitXrQ);
  std::vector<ArHit> hits = xr.raycast(centre(xr));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_NEAR(hits[0].distance, 1.0326f, 1e-3f);
  EXPECT_LT(glm::length(hits[0].pose.position - Vec3(0, 0, 1.0325685f)), 1e-5f);
  const ArPlane* wall = xr.plane(hits[0].plane_id);
  ASSERT_NE(wall, nullptr);
  EXPECT_EQ(wall->alignment, PlaneAlignment::vertical);
  EXPECT_LT(wall->normal.z, -0.99f) << "the wall faces the viewer";
  const TrackableId wall_id = wall->id;
  EXPECT_EQ(added, std::vector<TrackableId>{wall_id});
  // The floor below, next frame: a second plane; the wall hit again keeps its plane.
  xr.set_centre_hit({0, -1.5f, -1}, Quat(1, 0, 0, 0));
  const ArPlane* floor = xr.plane(xr.raycast(centre(xr)).at(0).plane_id);
  ASSERT_NE(floor, nullptr);
  EXPECT_EQ(floor->alignment, PlaneAlignment::horizontal_up);
  const TrackableId floor_id = floor->id;
  xr.set_centre_hit(kWallHitXr + Vec3(0.3f, 0, 0), kWallHitXrQ);
  EXPECT_EQ(xr.raycast(centre(xr)).at(0).plane_id, wall_id);
  EXPECT_EQ(added.size(), 2u);
  // The ceiling is a plane of its own, not the floor's turned over.
  xr.set_centre_hit({0, 1.2f, -1}, xr_quat(180, {1, 0, 0}));
  const TrackableId ceiling = xr.raycast(centre(xr)).at(0).plane_id;
  EXPECT_EQ(xr.plane(ceiling)->alignment, PlaneAlignment::horizontal_down);
  EXPECT_EQ(added.size(), 3u);
  EXPECT_EQ(xr.plane(floor_id)->alignment, PlaneAlignment::horizontal_up);
  // Only the centre ray knows of the hit: a ray elsewhere finds nothing.
  EXPECT_TRUE(xr.raycast(Vec2(10, 10)).empty());
}

TEST(WebXrTracking, CentreHitOnADetectedPlaneTakesThatPlane) {
  WebXrTracking xr;
  view_from_origin(xr);
  xr.begin_planes();
  xr.report_plane(xr_floor());
  xr.end_planes();
  ASSERT_EQ(xr.planes().size(), 1u);
  const ArPlane& floor = xr.planes()[0];
  EXPECT_EQ(floor.alignment, PlaneAlignment::horizontal_up);
  EXPECT_EQ(floor.label, "floor");
  EXPECT_LT(glm::length(floor.size - Vec2(4, 4)), 1e-5f);
  // A hit 1 cm above the reported plane, slightly tilted: the plane's hit.
  xr.set_centre_hit({0.5f, -1.49f, -1}, xr_quat(3, {1, 0, 0}));
  std::vector<ArHit> hits = xr.raycast(centre(xr));
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits[0].plane_id, floor.id);
  EXPECT_EQ(xr.planes().size(), 1u) << "no hit plane beside the detected one";
  EXPECT_LT(glm::length(hits[0].pose.up() - Vec3(0, 1, 0)), 1e-5f) << "the plane's rotation";
  // A ray of its own reaches the detected floor by geometry.
  const Ray down{{0, 0, 0}, glm::normalize(Vec3(0, -1, 1))};
  ASSERT_TRUE(xr.raycast_ray(down, hits));
  EXPECT_EQ(hits[0].plane_id, floor.id);
  EXPECT_LT(glm::length(hits[0].pose.position - Vec3(0, -1.5f, 1.5f)), 1e-4f);
  // Beyond the outline only the wider kinds match.
  const Ray far{{0, 0, 0}, glm::normalize(Vec3(0, -1, 3))};
  EXPECT_FALSE(xr.raycast_ray(far, hits));
  ASSERT_TRUE(xr.raycast_ray(far, hits, TrackableType::planes));
  EXPECT_EQ(hits[0].type, TrackableType::plane_within_infinity);
}

TEST(WebXrTracking, PlanesNotReportedAgainAreRemovedAndResetForgetsAll) {
  WebXrTracking xr;
  view_from_origin(xr);
  std::vector<std::string> events;
  xr.plane_added.add(&xr, "t", [&](const ArPlane& p) { events.push_back("+" + p.label); });
  xr.plane_removed.add(&xr, "t", [&](const ArPlane& p) { events.push_back("-" + p.label); });
  XrPlaneReport wall;
  wall.key = 9;
  wall.orientation = "vertical";
  wall.label = "wall";
  wall.position = {0, 0, -3};
  wall.orientation_q = xr_quat(90, {1, 0, 0});  // +Y towards the viewer
  wall.polygon = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
  xr.begin_planes();
  xr.report_plane(xr_floor());
  xr.report_plane(wall);
  xr.end_planes();
  const TrackableId wall_id = xr.planes()[1].id;
  EXPECT_EQ(xr.planes()[1].alignment, PlaneAlignment::vertical);
  xr.set_planes_visible(false);
  // The wall again, moved: the same id, its visibility kept; the floor is gone.
  wall.position.z = -3.1f;
  xr.begin_planes();
  xr.report_plane(wall);
  xr.end_planes();
  ASSERT_EQ(xr.planes().size(), 1u);
  EXPECT_EQ(xr.planes()[0].id, wall_id);
  EXPECT_FALSE(xr.planes()[0].visible);
  EXPECT_NEAR(xr.planes()[0].center.z, 3.1f, 1e-5f);
  xr.set_centre_hit(kWallHitXr, kWallHitXrQ);  // not on the wall 3 m away: a hit plane
  EXPECT_EQ(xr.planes().size(), 2u);
  xr.reset();
  EXPECT_TRUE(xr.planes().empty());
  EXPECT_TRUE(xr.raycast(centre(xr)).empty());
  EXPECT_EQ(events, (std::vector<std::string>{"+floor", "+wall", "-floor", "+", "-wall", "-"}));
}

TEST(WebXrTracking, LostTrackingHitsNothingAndKeepsTheCamera) {
  WebXrTracking xr;
  xr.set_viewer({0.5f, 0, 0}, Quat(1, 0, 0, 0), 60, {640, 360});
  xr.set_centre_hit(kWallHitXr, kWallHitXrQ);
  ASSERT_FALSE(xr.raycast(centre(xr)).empty());
  xr.set_tracking_lost();
  EXPECT_TRUE(xr.tracking_lost());
  EXPECT_TRUE(xr.raycast(centre(xr)).empty());
  EXPECT_LT(glm::length(xr.camera().position() - Vec3(0.5f, 0, 0)), 1e-6f);
  xr.set_viewer({0.5f, 0, 0}, Quat(1, 0, 0, 0), 60, {640, 360});
  EXPECT_FALSE(xr.tracking_lost());
  EXPECT_TRUE(xr.raycast(centre(xr)).empty()) << "the old hit does not come back with tracking";
}

TEST(WebXrTracking, AnchorsCrossToWebXrAndBack) {
  WebXrTracking xr;
  Pose placed;
  placed.position = {0.4f, -1.5f, 2};
  placed.rotation = glm::angleAxis(glm::radians(30.0f), Vec3(0, 1, 0));
  const AnchorId a = xr.request_anchor(placed);
  const AnchorId b = xr.request_anchor(placed);
  xr.release_anchor(b);  // never made: the request is dropped, nothing to delete
  auto requests = xr.take_anchor_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].id, a);
  EXPECT_LT(glm::length(requests[0].xr_position - Vec3(0.4f, -1.5f, -2)), 1e-6f);
  EXPECT_TRUE(xr.take_released_anchors().empty());
  // Until the browser reports, the requested pose; then the reported one.
  EXPECT_LT(glm::length(xr.anchor_pose(a)->position - placed.position), 1e-6f);
  xr.set_anchor_pose(a, requests[0].xr_position + Vec3(0, 0, -0.01f), requests[0].xr_orientation);
  const Pose moved = *xr.anchor_pose(a);
  EXPECT_LT(glm::length(moved.position - (placed.position + Vec3(0, 0, 0.01f))), 1e-6f);
  EXPECT_GT(std::abs(glm::dot(moved.rotation, placed.rotation)), 1 - 1e-6f);
  xr.release_anchor(a);
  EXPECT_FALSE(xr.anchor_pose(a));
  EXPECT_EQ(xr.take_released_anchors(), std::vector<AnchorId>{a});
}

TEST(WebXrTracking, AWindowFramePlaneOnAWallIsTheWallsRegion) {
  // A wall 3 m ahead (4 x 3 m, its +Y towards the viewer) and a window frame 2 cm in front of
  // it, 1.2 x 1 m, 0.5 m right of the wall's middle; a door frame on another wall stays away.
  auto vertical = [](std::uint32_t key, const char* label, Vec3 at, float w, float h) {
    XrPlaneReport r;
    r.key = key;
    r.orientation = "vertical";
    r.label = label;
    r.position = at;
    r.orientation_q = xr_quat(90, {1, 0, 0});
    r.polygon = {{-w / 2, 0, -h / 2}, {w / 2, 0, -h / 2}, {w / 2, 0, h / 2}, {-w / 2, 0, h / 2}};
    return r;
  };
  WebXrTracking xr;
  view_from_origin(xr);
  xr.begin_planes();
  xr.report_plane(vertical(1, "wall", {0, 0, -3}, 4, 3));
  xr.report_plane(vertical(2, "window frame", {0.5f, 0.2f, -2.98f}, 1.2f, 1));
  xr.report_plane(vertical(3, "door", {0.5f, 0, -6}, 1, 2));
  xr.end_planes();
  ASSERT_EQ(xr.planes().size(), 3u);
  const ArPlane& wall = xr.planes()[0];
  ASSERT_EQ(wall.regions.size(), 1u);
  const ArPlaneRegion& window = wall.regions[0];
  EXPECT_EQ(window.kind, "window");
  EXPECT_NEAR(window.depth, -0.02f, 1e-4f) << "in front of the wall";
  EXPECT_LT(glm::length((window.hi - window.lo) - Vec2(1.2f, 1)), 1e-4f);
  // The region's middle, back in the world, is the frame's.
  const Vec2 mid = (window.lo + window.hi) * 0.5f;
  EXPECT_LT(glm::length(wall.pose.to_world({mid.x, 0, mid.y}) - Vec3(0.5f, 0.2f, 3)), 1e-4f);
  EXPECT_TRUE(xr.planes()[1].regions.empty());
  EXPECT_TRUE(xr.planes()[2].regions.empty());
}

TEST(WebXrTracking, APlaneFacesTheSideItWasSeenFrom) {
  // The emulator's rooms give floors a normal pointing down and walls one pointing into the
  // wall (what it reported for the small office); a phone gives the floor's up. Either way
  // the floor is a floor and the wall faces the viewer, and the outline covers the same place.
  const struct {
    const char* what;
    Quat xr_q;
    Vec3 at;
    PlaneAlignment want;
    Vec3 normal;
  } cases[] = {
      {"floor, normal up", Quat(1, 0, 0, 0), {0, -1.5f, 0}, PlaneAlignment::horizontal_up, {0, 1, 0}},
      {"floor, normal down", xr_quat(180, {1, 0, 0}), {0, -1.5f, 0}, PlaneAlignment::horizontal_up, {0, 1, 0}},
      {"ceiling, normal up", Quat(1, 0, 0, 0), {0, 1.2f, 0}, PlaneAlignment::horizontal_down, {0, -1, 0}},
      {"wall ahead, normal into it", xr_quat(-90, {1, 0, 0}), {0, 0, -1}, PlaneAlignment::vertical, {0, 0, -1}},
      {"wall ahead, normal out", xr_quat(90, {1, 0, 0}), {0, 0, -1}, PlaneAlignment::vertical, {0, 0, -1}},
  };
  for (const auto& c : cases) {
    WebXrTracking xr;
    view_from_origin(xr);
    XrPlaneReport r;
    r.key = 1;
    r.position = c.at;
    r.orientation_q = c.xr_q;
    r.polygon = {{-1, 0, -0.5f}, {1, 0, -0.5f}, {1, 0, 0.5f}, {-1, 0, 0.5f}};
    xr.begin_planes();
    xr.report_plane(r);
    xr.end_planes();
    const ArPlane& p = xr.planes().at(0);
    EXPECT_EQ(p.alignment, c.want) << c.what;
    EXPECT_LT(glm::length(p.normal - c.normal), 1e-5f) << c.what;
    // The outline's corners land where the device put them.
    Vec3 xr_corner = c.at + c.xr_q * Vec3(1, 0, 0.5f);
    bool found = false;
    for (Vec2 v : p.outline)
      found = found || glm::length(p.pose.to_world({v.x, 0, v.y}) - Vec3(xr_corner.x, xr_corner.y, -xr_corner.z)) < 1e-5f;
    EXPECT_TRUE(found) << c.what;
    // Seen again from the other side, it keeps its face.
    xr.set_viewer(c.at * 2.0f, Quat(1, 0, 0, 0), 60, {640, 360});
    xr.begin_planes();
    xr.report_plane(r);
    xr.end_planes();
    EXPECT_LT(glm::length(xr.planes().at(0).normal - c.normal), 1e-5f) << c.what;
  }
}

}  // namespace
}  // namespace sv
