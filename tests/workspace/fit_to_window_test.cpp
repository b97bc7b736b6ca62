// "Fit to window": the size a side gets from a window, and which window a placement is near.
#include <gtest/gtest.h>

#include "app/workspace/FitToWindow.h"
#include "engine/ar/simulated_tracking.h"

namespace sv::app {
namespace {

TEST(FitToWindow, ASideIsTheWindowPlusTheOverlapWithinTheLimits) {
  struct Case {
    float window, overlap;
    int min, max;
    float cm, raw;
    bool over, under;
  } cases[] = {
      {160, 0, 80, 300, 160, 80.0f / 220, false, false},
      {150, 10, 80, 300, 160, 80.0f / 220, false, false},
      {320, 0, 80, 300, 300, 1, true, false},    // larger than the product can be
      {70, 0, 80, 300, 80, 0, false, true},      // smaller
      {299.7f, 0, 80, 300, 299.7f, 219.7f / 220, false, false},
      {120, 0, 100, 100, 100, 0, true, false},   // a fixed size
  };
  for (const Case& c : cases) {
    FittedSide s = FitSide(c.window, c.overlap, c.min, c.max);
    EXPECT_NEAR(s.centimetres, c.cm, 1e-3f) << c.window;
    EXPECT_NEAR(s.raw, c.raw, 1e-5f) << c.window;
    EXPECT_EQ(s.overMax, c.over) << c.window;
    EXPECT_EQ(s.underMin, c.under) << c.window;
  }
}

// A wall facing -Z at z = 2 with a 1.2 x 1.0 m window whose sill is 1 m up, and a door.
Room WallWithWindow() {
  Room room;
  RoomPlane wall;
  wall.id = "wall";
  wall.alignment = PlaneAlignment::vertical;
  wall.pose.position = {0, 0, 2};
  wall.pose.rotation = plane_rotation_from_normal({0, 0, -1});
  wall.outline = {{-3, 0}, {3, 0}, {3, 2.6f}, {-3, 2.6f}};
  room.planes.push_back(wall);
  RoomRegion window;
  window.plane = "wall";
  window.kind = "window";
  window.outline = {{-0.6f, 1.0f}, {0.6f, 1.0f}, {0.6f, 2.0f}, {-0.6f, 2.0f}};
  room.regions.push_back(window);
  RoomRegion door = window;
  door.kind = "door";
  door.outline = {{1.5f, 0}, {2.4f, 0}, {2.4f, 2.1f}, {1.5f, 2.1f}};
  room.regions.push_back(door);
  return room;
}

TEST(FitToWindow, FindsTheWindowUnderOrNearThePlacementPoint) {
  SimulatedTracking t(WallWithWindow());
  WindowOnWall w;
  EXPECT_FALSE(FindWindow(t, {0, 1.5f, 2}, 0.5f, w)) << "nothing before the wall is detected";
  t.detect_all();
  // The wall's x runs opposite world x here: read the point back through its pose.
  struct Case {
    Vec3 point;
    bool found;
    const char* what;
  } cases[] = {
      {{0.1f, 1.5f, 2}, true, "on the window"},
      {{0.1f, 0.75f, 2}, true, "under the sill"},
      {{0, 0.3f, 2}, false, "too far below"},
      {{0, 1.5f, 2.3f}, false, "off the wall's plane"},
      {{-2, 1.0f, 2}, false, "by the door only"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindWindow(t, c.point, 0.5f, w), c.found) << c.what;
    if (!c.found) continue;
    EXPECT_NEAR(w.size().x, 1.2f, 1e-4f);
    EXPECT_NEAR(w.size().y, 1.0f, 1e-4f);
    EXPECT_NEAR(glm::length(w.centre() - Vec3(0, 1.5f, 2)), 0, 1e-4f) << c.what;
  }
}

}  // namespace
}  // namespace sv::app
