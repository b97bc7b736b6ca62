/*
 * Loads the showroom file and parses small inline JSON rooms, then checks the planes, poses,
 * outlines and scattered points that come out, or the error when the input is bad. The checks
 * share one convention: a plane's local y is its normal, and an outline's two numbers are local x
 * and z. Results are asserted before they are dereferenced, because a failed load holds an error
 * instead of a room.
 */
#include "engine/ar/room.h"

#include <gtest/gtest.h>

#include "engine/ar/polygon.h"

namespace sv {
namespace {

// The path is joined by string literal concatenation, so SV_CONTENT_DIR must be defined as a
// quoted literal.
const std::string kShowroom = SV_CONTENT_DIR "/rooms/showroom.json";

TEST(Room, ShowroomHasFloorWallsWindowWallAndTable) {
  auto room = load_room_file(kShowroom);
  ASSERT_TRUE(room) << room.error().message;
  struct Want { const char* id; PlaneAlignment al; Vec3 normal; };
  for (Want w : {Want{"floor", PlaneAlignment::horizontal_up, {0, 1, 0}},
                 Want{"back_wall", PlaneAlignment::vertical, {0, 0, -1}},
                 Want{"left_wall", PlaneAlignment::vertical, {1, 0, 0}},
                 Want{"window_wall", PlaneAlignment::vertical, {-1, 0, 0}},
                 Want{"table_top", PlaneAlignment::horizontal_up, {0, 1, 0}}}) {
    const RoomPlane* p = room->find_plane(w.id);
    // A missing plane has to stop the test here, since the next lines read through the pointer.
    ASSERT_NE(p, nullptr) << w.id;
    EXPECT_EQ(p->alignment, w.al) << w.id;
    EXPECT_LT(glm::length(p->pose.up() - w.normal), 1e-5f) << w.id;
    EXPECT_GT(p->delay, 0) << w.id;
  }
  EXPECT_NEAR(room->find_plane("table_top")->pose.position.y, 0.75f, 1e-6f);
  // The window is a notch in the window wall's outline: its middle is not on the wall.
  const RoomPlane* ww = room->find_plane("window_wall");
  // On this wall the outline's second number is height, so the two probes differ only in being 1.5
  // or 0.5 up.
  EXPECT_FALSE(point_in_polygon({0, 1.5f}, ww->outline));
  EXPECT_TRUE(point_in_polygon({0, 0.5f}, ww->outline));
  // Walls meet at the back-left corner.
  Vec3 back_left = room->find_plane("back_wall")->pose.to_world({-3, 0, 1});
  // Both local points have y 0, which puts them on their planes, and z 1, which is the distance up
  // the wall. They agree in the world only if both positions and both rotations are right.
  Vec3 left_back = room->find_plane("left_wall")->pose.to_world({2.5f, 0, 1});
  EXPECT_LT(glm::length(back_left - left_back), 1e-5f);
}

TEST(Room, ScatteredPointsLieOnTheirPlaneInsideItsOutline) {
  auto room = load_room_file(kShowroom);
  ASSERT_TRUE(room);
  // Points into the loaded room, so it is valid only while that room lives.
  const RoomPointCloud* wall = nullptr;
  for (const auto& c : room->point_clouds)
    if (c.id == "window_wall_points") wall = &c;
  ASSERT_NE(wall, nullptr);
  // The exact count also keeps the loop below from passing on an empty cloud.
  ASSERT_EQ(wall->points.size(), 40u);
  const RoomPlane* ww = room->find_plane("window_wall");
  for (Vec3 p : wall->points) {
    Vec3 local = ww->pose.to_local(p);
    // Local y is the distance along the normal: the points float 5 mm in front of the wall, not
    // exactly on it.
    EXPECT_NEAR(local.y, 0.005f, 1e-4f);
    EXPECT_TRUE(point_in_polygon({local.x, local.z}, ww->outline)) << local.x << ", " << local.z;
  }
  // Same file, same points.
  auto again = load_room_file(kShowroom);
  // Compared exactly, without a tolerance, so scattering must give identical floats on each load.
  // The index depends on the order of the clouds in the file.
  EXPECT_EQ(again->point_clouds[3].points, room->point_clouds[3].points);
}

TEST(Room, RotationFromNormalPutsOutlineHeightUpTheWall) {
  Quat q = plane_rotation_from_normal({0, 0, -1});
  // Rotated axes are compared instead of quaternion components, because q and -q are the same
  // rotation.
  EXPECT_LT(glm::length(q * Vec3(0, 1, 0) - Vec3(0, 0, -1)), 1e-5f);
  EXPECT_LT(glm::length(q * Vec3(0, 0, 1) - Vec3(0, 1, 0)), 1e-5f);  // outline y = height
  EXPECT_LT(glm::length(q * Vec3(1, 0, 0) - Vec3(1, 0, 0)), 1e-5f);
  Quat floor = plane_rotation_from_normal({0, 1, 0});
  // A normal that already points up leaves local z along world z, so a floor's outline reads as x
  // and z.
  EXPECT_LT(glm::length(floor * Vec3(0, 0, 1) - Vec3(0, 0, 1)), 1e-5f);
  // Tilted wall: still a proper rotation with the normal as up.
  Vec3 n = glm::normalize(Vec3(0.2f, 0.1f, -1));
  EXPECT_LT(glm::length(plane_rotation_from_normal(n) * Vec3(0, 1, 0) - n), 1e-5f);
}

TEST(Room, ReadsRotationAndColours) {
  // This plane gives a rotation in degrees in place of a normal. Turning -90 about x carries local
  // +Y to world -Z, the same facing as the normal (0, 0, -1).
  auto room = parse_room(R"({"planes": [{"id": "w", "alignment": 200, "position": [0, 0, 2],
      "rotation": [-90, 0, 0], "outline": [[-1, 0], [1, 0], [1, 2], [-1, 2]], "color": "#ff8000"}]})");
  ASSERT_TRUE(room) << room.error().message;
  const RoomPlane& p = room->planes[0];
  EXPECT_LT(glm::length(p.pose.up() - Vec3(0, 0, -1)), 1e-5f);
  EXPECT_FLOAT_EQ(p.color.r, 1);
  // Hex 80 is 128, so green is about 0.502.
  EXPECT_NEAR(p.color.g, 128 / 255.0f, 1e-6f);
  EXPECT_FLOAT_EQ(p.color.b, 0);
  // The JSON has no delay, and a plane without one gets 0.
  EXPECT_EQ(p.delay, 0);
}

TEST(Room, MalformedFilesGiveErrorsSayingWhere) {
  // A valid plane for the cases whose fault lies elsewhere: used twice it yields a duplicate id,
  // and with a bad point cloud it leaves the cloud as the only thing to reject.
  const std::string ok_plane =
      R"({"id": "f", "alignment": 100, "position": [0, 0, 0], "normal": [0, 1, 0], "outline": [[0, 0], [1, 0], [1, 1]]})";
  struct Case { std::string text; ErrorKind kind; std::string where; };
  // Text that cannot be read as JSON is a parse error, which takes in trailing text, a number too
  // large for a double (1e400) and nesting 200 deep. Readable JSON with wrong content is invalid,
  // and its message carries the path to the element, with the id in brackets once it is known.
  const Case cases[] = {
      {R"({"planes": [)", ErrorKind::parse, "room.json"},
      {R"({"planes": [] } trailing)", ErrorKind::parse, "room.json"},
      {R"({"planes": [], "x": 1e400})", ErrorKind::parse, "room.json"},
      {"[1, 2]", ErrorKind::invalid, "(root)"},
      {R"({"name": "x"})", ErrorKind::invalid, "planes"},
      {R"({"planes": [{"alignment": 100}]})", ErrorKind::invalid, "planes[0].id"},
      {R"({"planes": [{"id": "f", "alignment": 150, "position": [0,0,0], "normal": [0,1,0], "outline": [[0,0],[1,0],[1,1]]}]})",
       ErrorKind::invalid, "planes[0] (\"f\").alignment"},
      {R"({"planes": [{"id": "f", "alignment": 100, "position": [0,0], "normal": [0,1,0], "outline": [[0,0],[1,0],[1,1]]}]})",
       ErrorKind::invalid, ".position"},
      {R"({"planes": [{"id": "f", "alignment": 100, "position": [0,0,0], "normal": [0,0,0], "outline": [[0,0],[1,0],[1,1]]}]})",
       ErrorKind::invalid, ".normal"},
      {R"({"planes": [{"id": "f", "alignment": 100, "position": [0,0,0], "outline": [[0,0],[1,0],[1,1]]}]})",
       ErrorKind::invalid, "\"normal\""},
      {R"({"planes": [{"id": "f", "alignment": 100, "position": [0,0,0], "normal": [0,1,0], "outline": [[0,0],[1,0]]}]})",
       ErrorKind::invalid, ".outline"},
      {R"({"planes": [{"id": "f", "alignment": 100, "position": [0,0,0], "normal": [0,1,0], "outline": [[0,0],[1,1],[1,0],[0,1]]}]})",
       ErrorKind::invalid, "simple polygon"},
      {R"({"planes": [{"id": "f", "alignment": 100, "position": [0,0,0], "normal": [0,1,0], "outline": [[0,0],[1,"a"],[1,1]]}]})",
       ErrorKind::invalid, ".outline[1]"},
      {R"({"planes": [{"id": "f", "alignment": 100, "position": [0,0,0], "normal": [0,1,0], "outline": [[0,0],[1,0],[1,1]], "delay": -1}]})",
       ErrorKind::invalid, ".delay"},
      {"{\"planes\": [" + ok_plane + ", " + ok_plane + "]}", ErrorKind::invalid, "duplicate id"},
      {"{\"planes\": [" + ok_plane + "], \"point_clouds\": [{\"id\": \"c\", \"scatter\": {\"plane\": \"nope\", \"count\": 3}}]}",
       ErrorKind::invalid, "point_clouds[0] (\"c\").scatter.plane"},
      {"{\"planes\": [" + ok_plane + "], \"point_clouds\": [{\"id\": \"c\", \"points\": [[0, 1]]}]}",
       ErrorKind::invalid, "points[0]"},
      {"{\"planes\": [], \"default_camera\": {\"position\": [0,1,0], \"target\": [0,1,0]}}", ErrorKind::invalid,
       "default_camera"},
      {std::string(200, '[') + std::string(200, ']'), ErrorKind::parse, "nested"},
  };
  for (const Case& c : cases) {
    // The text is passed in directly, so the second argument serves to name the source in
    // messages.
    auto room = parse_room(c.text, "room.json");
    ASSERT_FALSE(room) << c.text;
    EXPECT_EQ(room.error().kind, c.kind) << c.text << "\n" << room.error().message;
    EXPECT_NE(room.error().message.find("room.json"), std::string::npos) << room.error().message;
    // Only a fragment is looked for, which leaves the rest of the wording free to change.
    EXPECT_NE(room.error().message.find(c.where), std::string::npos) << room.error().message;
  }
}

TEST(Room, MissingFileIsAnIoError) {
  auto room = load_room_file(SV_BINARY_DIR "/no/such/room.json");
  ASSERT_FALSE(room);
  // A file that cannot be opened has its own kind, so callers can tell it from one with bad
  // content.
  EXPECT_EQ(room.error().kind, ErrorKind::io);
  EXPECT_NE(room.error().message.find("no/such/room.json"), std::string::npos);
}

}  // namespace
}  // namespace sv
