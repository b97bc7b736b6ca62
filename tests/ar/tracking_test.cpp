/*
 * Builds small rooms in code, or loads the showroom, and checks what the simulated tracker
 * detects, hits and reports. Time enters through update(), which adds to a plane's seen time while
 * the camera sees it and detects the plane once its delay is reached; detect_all() skips that
 * wait. Raycasts then work on detected planes alone, so each test must do one or the other before
 * it expects a hit. The camera belongs to the tracker and is turned between updates to bring
 * surfaces in and out of view.
 */
#include "engine/ar/simulated_tracking.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sv {
namespace {

const std::string kShowroom = SV_CONTENT_DIR "/rooms/showroom.json";

// Gives the corners in order around the edge. For the walls below, the z arguments end up as world
// height.
std::vector<Vec2> rect(float x0, float z0, float x1, float z1) { return {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}}; }

// A wall across the view at depth z, facing the camera at the origin.
RoomPlane wall(std::string id, float z, std::vector<Vec2> outline, float delay = 0) {
  RoomPlane p;
  p.id = std::move(id);
  p.alignment = PlaneAlignment::vertical;
  p.pose = {{0, 0, z}, plane_rotation_from_normal({0, 0, -1})};  // outline x = world x, y = world y
  p.outline = std::move(outline);
  p.delay = delay;
  return p;
}

// Camera at the origin looking along +Z.
Room room_of(std::vector<RoomPlane> planes, std::vector<RoomPointCloud> clouds = {}) {
  Room r;
  // Later tests depend on this pose: a wall at positive z is ahead, and looking at (0, 0, -1)
  // turns away from it.
  r.default_camera = {{0, 0, 0}, {0, 0, 1}, 60};
  r.planes = std::move(planes);
  r.point_clouds = std::move(clouds);
  return r;
}

// The direction is normalised so that hit distances are true lengths. The two points must differ,
// or the division by zero length gives NaN.
Ray ray_to(Vec3 from, Vec3 to) { return {from, glm::normalize(to - from)}; }

std::vector<std::string> hit_names(const SimulatedTracking& ar, const std::vector<ArHit>& hits) {
  std::vector<std::string> out;
  // An id with no plane becomes "?" instead of being dropped, so the list keeps one entry per hit
  // and a stale id shows up in the comparison.
  for (const ArHit& h : hits) out.push_back(ar.plane(h.plane_id) ? ar.plane(h.plane_id)->name : "?");
  return out;
}

Vec2 centre(const ArCamera& c) { return c.screen_size() * 0.5f; }

TEST(SimulatedTracking, RaycastReportsNearestPlaneFirst) {
  // The far wall comes first in the file; order of hits must not follow the file.
  SimulatedTracking ar(room_of({wall("far", 4, rect(-3, -3, 3, 3)), wall("near", 2, rect(-0.5f, -0.5f, 0.5f, 0.5f))}));
  // Makes both planes available at once, without any update().
  ar.detect_all();
  std::vector<ArHit> hits = ar.raycast(centre(ar.camera()));
  ASSERT_EQ(hit_names(ar, hits), (std::vector<std::string>{"near", "far"}));
  EXPECT_NEAR(hits[0].distance, 2, 1e-4f);
  EXPECT_NEAR(hits[1].distance, 4, 1e-4f);
  EXPECT_LT(glm::length(hits[0].pose.position - Vec3(0, 0, 2)), 1e-4f);
  EXPECT_LT(glm::length(hits[0].pose.up() - Vec3(0, 0, -1)), 1e-5f) << "hit rotation's up is the normal";
  EXPECT_EQ(hits[0].type, TrackableType::plane_within_polygon);
  const ArPlane* near = ar.plane(hits[0].plane_id);
  EXPECT_EQ(near->alignment, PlaneAlignment::vertical);
  EXPECT_LT(glm::length(near->normal - Vec3(0, 0, -1)), 1e-5f);
}

TEST(SimulatedTracking, ShowroomTableTopIsHitBeforeTheFloorBelowIt) {
  auto ar = SimulatedTracking::load(kShowroom);
  ASSERT_TRUE(ar) << ar.error().message;
  (*ar)->detect_all();
  (*ar)->camera().set_position({-1.2f, 1.6f, 0.2f});
  (*ar)->camera().look_at({-1.1f, 0.75f, 1.4f});
  // The ray falls 0.85 for every 1.2 of z, so it reaches height 0 at z of about 2.46, just short
  // of the back wall at 2.5. That is why the wall is not a third hit.
  std::vector<ArHit> hits = (*ar)->raycast(centre((*ar)->camera()));
  ASSERT_EQ(hit_names(**ar, hits), (std::vector<std::string>{"table_top", "floor"}));
  EXPECT_NEAR(hits[0].pose.position.y, 0.75f, 1e-4f);
  EXPECT_EQ((*ar)->plane(hits[0].plane_id)->alignment, PlaneAlignment::horizontal_up);
}

TEST(SimulatedTracking, HitsOnlyInsideTheOutlineUnlessAskedOtherwise) {
  // A U-shaped wall: the notch x -0.8..0.8, y 0.9..2.6 is inside the bounds, outside the outline.
  std::vector<Vec2> u = {{-2.5f, 0}, {2.5f, 0}, {2.5f, 2.6f}, {0.8f, 2.6f},
                         {0.8f, 0.9f}, {-0.8f, 0.9f}, {-0.8f, 2.6f}, {-2.5f, 2.6f}};
  SimulatedTracking ar(room_of({wall("u", 3, u)}));
  ar.detect_all();
  const Vec3 eye(0, 1.5f, 0);
  const TrackableType poly = TrackableType::plane_within_polygon, bounds = TrackableType::plane_within_bounds,
                      inf = TrackableType::plane_within_infinity, none = TrackableType::none;
  struct Case { const char* what; Ray ray; TrackableType filter; TrackableType expect; };
  // Where several kinds are allowed, the hit reports the tightest one that fits: the base gives
  // polygon and the notch gives bounds. The last two rays miss even the unbounded plane: one would
  // meet it behind its start, the other has no z component and runs alongside it.
  const Case cases[] = {
      {"base", ray_to(eye, {0, 0.5f, 3}), poly, poly},
      {"arm", ray_to(eye, {-1.5f, 2.2f, 3}), poly, poly},
      {"notch", ray_to(eye, {0, 1.5f, 3}), poly, none},
      {"notch, bounds", ray_to(eye, {0, 1.5f, 3}), bounds, bounds},
      {"notch, any", ray_to(eye, {0, 1.5f, 3}), TrackableType::planes, bounds},
      {"above", ray_to(eye, {0, 3.5f, 3}), poly | bounds, none},
      {"above, infinity", ray_to(eye, {0, 3.5f, 3}), inf, inf},
      {"base, any", ray_to(eye, {1, 0.2f, 3}), TrackableType::planes, poly},
      {"away", ray_to(eye, {0, 1.5f, -3}), TrackableType::planes, none},
      {"parallel", ray_to(eye, {1, 1.5f, 0}), TrackableType::planes, none},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so a miss cannot be hidden by the previous hit.
    std::vector<ArHit> hits;
    bool any_hit = ar.raycast_ray(c.ray, hits, c.filter);
    // The return value and the list must tell the same story.
    EXPECT_EQ(any_hit, c.expect != none) << c.what;
    EXPECT_EQ(hits.empty() ? none : hits[0].type, c.expect) << c.what;
  }
}

TEST(SimulatedTracking, ShowroomWindowIsAHoleInTheWindowWall) {
  auto ar = SimulatedTracking::load(kShowroom);
  ASSERT_TRUE(ar);
  (*ar)->detect_all();
  ArCamera& cam = (*ar)->camera();
  cam.set_position({0, 1.5f, 0});
  cam.look_at({3, 1.5f, 0});  // the middle of the window
  // Even with every plane detected, the ray leaves through the notch and finds nothing beyond it.
  EXPECT_TRUE((*ar)->raycast(centre(cam)).empty());
  cam.look_at({3, 0.5f, 0});  // the wall below it
  EXPECT_EQ(hit_names(**ar, (*ar)->raycast(centre(cam))), (std::vector<std::string>{"window_wall"}));
}

TEST(SimulatedTracking, PlaneIsDetectedAfterItsDelayInView) {
  SimulatedTracking ar(room_of({wall("w", 3, rect(-2, -2, 2, 2), 1.0f)}));
  std::vector<std::string> added;
  ar.plane_added.add(&ar, "t", [&](const ArPlane& p) { added.push_back(p.name); });
  const Vec2 c = centre(ar.camera());
  // Steps of 0.25 add up exactly in floating point, so the fourth update lands on 1.0 with no
  // rounding.
  for (int i = 0; i < 3; ++i) ar.update(0.25f);
  EXPECT_TRUE(ar.raycast(c).empty()) << "0.75 s of a 1 s delay";
  EXPECT_TRUE(ar.planes().empty());
  // An id can be asked for before detection, but looking up its plane gives null until then.
  EXPECT_EQ(ar.plane(ar.trackable_id("w")), nullptr);
  EXPECT_TRUE(added.empty());
  // Seen time now equals the delay; reaching it is enough, it need not be exceeded.
  ar.update(0.25f);
  ASSERT_EQ(hit_names(ar, ar.raycast(c)), (std::vector<std::string>{"w"}));
  ASSERT_EQ(ar.planes().size(), 1u);
  EXPECT_EQ(ar.planes()[0].id, ar.trackable_id("w"));
  // One more update after detection, to show that plane_added does not fire again.
  ar.update(0.25f);
  EXPECT_EQ(added, (std::vector<std::string>{"w"})) << "added once";
}

TEST(SimulatedTracking, DelayCountsOnlyTimeInView) {
  SimulatedTracking ar(room_of({wall("w", 3, rect(-2, -2, 2, 2), 1.0f)}));
  ar.update(0.5f);
  ar.camera().look_at({0, 0, -1});  // turned round
  // Five seconds pass out of view, far more than the delay, and none of it may count.
  for (int i = 0; i < 10; ++i) ar.update(0.5f);
  EXPECT_FLOAT_EQ(ar.seen_time("w"), 0.5f);
  EXPECT_TRUE(ar.planes().empty());
  ar.camera().look_at({0, 0, 1});
  ar.update(0.25f);
  EXPECT_TRUE(ar.planes().empty());
  // 0.5 + 0.25 + 0.25 makes the full second, so time from before the gap was kept and not
  // restarted.
  ar.update(0.25f);
  EXPECT_NE(ar.find_plane("w"), nullptr) << "0.5 s + 0.5 s in view, with a gap";
}

TEST(SimulatedTracking, HiddenSurfacesAreNotSeen) {
  // The near wall fills the view; the one behind it never counts as seen.
  SimulatedTracking ar(room_of({wall("near", 2, rect(-50, -50, 50, 50)), wall("behind", 4, rect(-3, -3, 3, 3))}));
  // Neither wall has a delay, so a single update that saw the far one would be enough to detect
  // it.
  for (int i = 0; i < 20; ++i) ar.update(0.5f);
  EXPECT_NE(ar.find_plane("near"), nullptr);
  EXPECT_EQ(ar.find_plane("behind"), nullptr);
  EXPECT_EQ(ar.seen_time("behind"), 0);
}

TEST(SimulatedTracking, SmallSurfaceBetweenSampleRaysIsSeenByItsCentre) {
  // 10 cm plate at 3 m, a little off the screen centre ray.
  RoomPlane plate = wall("plate", 3, rect(0.25f, 0.25f, 0.35f, 0.35f));
  SimulatedTracking ar(room_of({plate}));
  // The plate's centre is at (0.3, 0.3, 3), about 6 degrees right and 6 up. With no delay, one
  // update must find it.
  ar.update(0.1f);
  EXPECT_NE(ar.find_plane("plate"), nullptr);
}

TEST(SimulatedTracking, ResetForgetsDetectionsAndStartsAgain) {
  // The point sits 1 cm in front of the wall, so the wall does not hide it.
  RoomPointCloud cloud{"pts", {{0, 0, 2.99f}}};
  SimulatedTracking ar(room_of({wall("w", 3, rect(-2, -2, 2, 2), 0.5f)}, {cloud}));
  std::vector<std::string> removed;
  ar.plane_removed.add(&ar, "t", [&](const ArPlane& p) {
    EXPECT_EQ(ar.plane(p.id), nullptr) << "gone by the time it is reported";
    removed.push_back(p.name);
  });
  ar.update(0.5f);
  // Kept across the reset: the same surface must come back under the same id, as the last check
  // confirms.
  const TrackableId id = ar.trackable_id("w");
  ASSERT_NE(ar.plane(id), nullptr);
  ASSERT_EQ(ar.point_clouds().size(), 1u);

  // Drops planes, clouds and seen times together. If seen time survived, the next update would
  // bring the wall straight back.
  ar.reset();
  EXPECT_EQ(removed, (std::vector<std::string>{"w"}));
  EXPECT_TRUE(ar.planes().empty());
  EXPECT_EQ(ar.plane(id), nullptr);
  EXPECT_TRUE(ar.raycast(centre(ar.camera())).empty());
  EXPECT_TRUE(ar.point_clouds().empty());
  EXPECT_EQ(ar.seen_time("w"), 0);

  ar.update(0.25f);
  EXPECT_TRUE(ar.planes().empty()) << "the delay runs again from nothing";
  ar.update(0.25f);
  EXPECT_NE(ar.plane(id), nullptr);
}

TEST(SimulatedTracking, VisualisationSwitches) {
  SimulatedTracking ar(room_of({wall("a", 3, rect(-2, -2, 0, 2)), wall("b", 3, rect(0.01f, -2, 2, 2), 1.0f)},
                               {RoomPointCloud{"pts", {{0, 0, 2.99f}}}}));
  // Wall a has no delay and appears now, while b has half of its second. The walls lie side by
  // side, so neither covers the other.
  ar.update(0.5f);
  ASSERT_EQ(ar.planes().size(), 1u);
  ASSERT_EQ(ar.point_clouds().size(), 1u);
  EXPECT_TRUE(ar.planes()[0].visible);
  // Changes the planes already detected and also the default that b picks up when it appears.
  ar.set_planes_visible(false);
  ar.set_points_visible(false);
  EXPECT_FALSE(ar.planes()[0].visible);
  EXPECT_FALSE(ar.point_clouds()[0].visible);
  ar.update(0.5f);
  ASSERT_NE(ar.find_plane("b"), nullptr);
  EXPECT_FALSE(ar.find_plane("b")->visible) << "later detections take the current default";
  // Overrides the setting for one plane, leaving a hidden.
  EXPECT_TRUE(ar.set_plane_visible(ar.trackable_id("b"), true));
  EXPECT_TRUE(ar.find_plane("b")->visible);
  EXPECT_FALSE(ar.find_plane("a")->visible);
  EXPECT_TRUE(ar.set_point_cloud_visible(ar.point_clouds()[0].id, true));
  EXPECT_TRUE(ar.point_clouds()[0].visible);
  // An unknown id is refused with false.
  EXPECT_FALSE(ar.set_plane_visible(12345, true));
  EXPECT_FALSE(ar.set_point_cloud_visible(ar.trackable_id("b"), true)) << "a plane id is not a cloud id";
}

TEST(SimulatedTracking, FeaturePointsAreReportedWhileInViewAndUnhidden) {
  // Each point but the first fails for one reason: it is behind the camera, 2 m behind the wall at
  // z 3, or about 73 degrees off the view axis.
  const Vec3 seen(0.2f, 0.1f, 2.99f), behind_camera(0, 0, -2), behind_wall(0, 0, 5), off_screen(10, 0, 2.99f);
  SimulatedTracking ar(room_of({wall("w", 3, rect(-2, -2, 2, 2))},
                               {RoomPointCloud{"pts", {seen, behind_camera, behind_wall, off_screen}}}));
  ar.update(0.1f);
  ASSERT_EQ(ar.point_clouds().size(), 1u);
  EXPECT_EQ(ar.point_clouds()[0].name, "pts");
  EXPECT_EQ(ar.point_clouds()[0].points, (std::vector<Vec3>{seen}));
  ar.camera().look_at({0, 0, -1});
  ar.update(0.1f);
  ASSERT_EQ(ar.point_clouds().size(), 1u) << "the cloud stays tracked";
  // The list holds what the latest update saw, not a running total. With the camera turned round,
  // nothing stands in front of this point.
  EXPECT_EQ(ar.point_clouds()[0].points, (std::vector<Vec3>{behind_camera}));
  ar.camera().look_at({0, 0, 1});
  // The first point is about 3 m away, so a range of 2.5 drops it although it is in view.
  ar.set_feature_range(2.5f);
  ar.update(0.1f);
  EXPECT_TRUE(ar.point_clouds()[0].points.empty()) << "beyond the feature range";
}

TEST(SimulatedTracking, ShowroomFromTheDefaultCamera) {
  auto loaded = SimulatedTracking::load(kShowroom);
  ASSERT_TRUE(loaded);
  // Refers into the object that loaded owns, so loaded must outlive it.
  SimulatedTracking& ar = **loaded;
  for (int i = 0; i < 100; ++i) ar.update(1.0f / 60);  // 1.67 s
  EXPECT_NE(ar.find_plane("floor"), nullptr);
  EXPECT_NE(ar.find_plane("back_wall"), nullptr);
  // The side walls are outside the default view, so they gather too little seen time however long
  // the loop runs.
  EXPECT_EQ(ar.find_plane("left_wall"), nullptr);
  EXPECT_EQ(ar.find_plane("window_wall"), nullptr);
  std::vector<ArHit> hits = ar.raycast(centre(ar.camera()));
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(ar.plane(hits[0].plane_id)->name, "back_wall");
  EXPECT_NEAR(hits[0].pose.position.z, 2.5f, 1e-4f);
  auto names = [&] {
    std::vector<std::string> n;
    for (const ArPointCloud& c : ar.point_clouds()) n.push_back(c.name);
    return n;
  }();
  // Searched by name, so the order in which clouds were found does not matter.
  EXPECT_NE(std::find(names.begin(), names.end(), "back_wall_points"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "floor_points"), names.end());

  // Only the direction changes: the camera turns towards the window wall from where it stands.
  ar.camera().look_at({3, 1.2f, 0});
  for (int i = 0; i < 160; ++i) ar.update(1.0f / 60);  // 2.67 s
  EXPECT_NE(ar.find_plane("window_wall"), nullptr);
  ar.reset_camera();
  EXPECT_LT(glm::length(ar.camera().position() - Vec3(0, 1.5f, -1.5f)), 1e-5f);
}

}  // namespace
}  // namespace sv
