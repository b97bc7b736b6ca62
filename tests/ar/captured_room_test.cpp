// Captured rooms: the capture format read with the care of outside input, and the rooms the
// capture package ships seen through the simulated tracking.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/ar/captured_room.h"
#include "engine/ar/polygon.h"
#include "engine/ar/simulated_tracking.h"

namespace sv {
namespace {

// The package's rooms in the build (./run.sh installs them); CI must have them.
std::string capture_path(const std::string& name) { return SV_BINARY_DIR "/rooms/" + name + ".json"; }
// This has to be a macro: FAIL and GTEST_SKIP return from the enclosing function, so inside a
// helper they would leave only the helper and the test would go on without its file. A non-empty
// CI variable turns the skip into a failure.
#define REQUIRE_CAPTURE(name)                                                                   \
  do {                                                                                          \
    if (!std::filesystem::exists(capture_path(name))) {                                         \
      const char* ci = std::getenv("CI");                                                       \
      if (ci && *ci) FAIL() << capture_path(name) << " missing: ./run.sh installs the captures"; \
      GTEST_SKIP() << capture_path(name) << " missing: run ./run.sh test to install the captures"; \
    }                                                                                           \
  } while (0)

// A small capture: a floor, one wall facing +Z (capture space), a window frame on it.
std::string entity(const std::string& label, const std::string& pose, const std::string& rest) {
  // The uuid is derived from the label, which is why the error cases below expect texts such as
  // "(FLOOR u-FLOOR)". An empty rest leaves out the comma as well, so the JSON stays valid.
  return R"({"uuid": "u-)" + label + R"(", "semanticLabel_META": ")" + label + R"(", "locatable_META": )" + pose +
         (rest.empty() ? "" : ", " + rest) + "}";
}
// A half turn about X takes local -Y to +Y, so the same local axis that faces into the room on the
// wall faces up on the floor.
const char* kFloorPose = R"({"position": {"x": 0, "y": 0, "z": 0}, "orientation": {"x": 1, "y": 0, "z": 0, "w": 0}})";
// Local +Z up, local -Y towards +Z (into the room): a wall at z = -2.
const char* kWallPose = R"({"position": {"x": 0, "y": 1.5, "z": -2}, "orientation": {"x": -0.7071068, "y": 0, "z": 0, "w": 0.7071068}})";
// Same rotation as kWallPose with a free z, so a frame can be moved in front of or behind the wall
// while staying parallel to it.
std::string wall_pose_at(float z) {
  return R"({"position": {"x": 0, "y": 1.5, "z": )" + std::to_string(z) +
         R"(}, "orientation": {"x": -0.7071068, "y": 0, "z": 0, "w": 0.7071068}})";
}
std::string rect(float ox, float oy, float w, float h) {
  return R"("bounded2D_META": {"offset": {"x": )" + std::to_string(ox) + R"(, "y": )" + std::to_string(oy) +
         R"(}, "extent": {"width": )" + std::to_string(w) + R"(, "height": )" + std::to_string(h) + "}}";
}
// The separator is written before every entity but the first, so one entity or an empty list still
// gives valid JSON.
std::string capture(const std::vector<std::string>& entities) {
  std::string s = R"({"type": "scene", "version": 1, "spatialEntities": [)";
  for (std::size_t i = 0; i < entities.size(); ++i) s += (i ? ", " : "") + entities[i];
  return s + "]}";
}
// One triangle, base64 of float32 / uint32 little-endian.
const char* kTriangle = R"("triangleMesh_META": {"vertices": "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAAAAAAIA/", "indices": "AAAAAAEAAAACAAAA"})";

// Only the window frame moves with frame_z; the wall stays at z = -2, so the default lies flush
// with it. The size tests count on exactly four entities and a mesh of three vertices, so adding
// to this room means changing their limits and expected messages too.
std::string small_room(float frame_z = -2.0f) {
  return capture({entity("FLOOR", kFloorPose, rect(-2, -2, 4, 4)), entity("WALL_FACE", kWallPose, rect(-2, -1.5f, 4, 3)),
                  entity("WINDOW_FRAME", wall_pose_at(frame_z), rect(-0.6f, -0.4f, 1.2f, 1.0f)),
                  entity("GLOBAL_MESH", kFloorPose, kTriangle)});
}

TEST(CapturedRoom, ReadsPlanesRegionsAndMeshInEngineSpace) {
  // The room takes its name from the file name without its extension. Labels are translated too:
  // WALL_FACE becomes a plane labelled "wall" with the numbered id "wall_1", while WINDOW_FRAME
  // becomes a region on that wall instead of a plane of its own.
  auto room = parse_captured_room(small_room(), "small.json");
  ASSERT_TRUE(room) << room.error().message;
  EXPECT_EQ(room->name, "small");
  const RoomPlane* floor = room->find_plane("floor");
  const RoomPlane* wall = room->find_plane("wall_1");
  ASSERT_TRUE(floor && wall);
  EXPECT_EQ(floor->alignment, PlaneAlignment::horizontal_up);
  EXPECT_EQ(wall->alignment, PlaneAlignment::vertical);
  EXPECT_EQ(wall->label, "wall");
  // Facing into the room (+Z); mirroring X leaves Z alone.
  EXPECT_NEAR(wall->pose.up().z, 1, 1e-4f);
  EXPECT_NEAR(wall->pose.position.z, -2, 1e-4f);
  // The sign of the area depends on the winding, which mirroring X reverses, so only the size is
  // compared: 4 by 3 gives 12.
  EXPECT_NEAR(std::abs(polygon_signed_area(wall->outline)), 12, 1e-3f);
  ASSERT_EQ(room->regions.size(), 1u);
  const RoomRegion& w = room->regions[0];
  EXPECT_EQ(w.kind, "window");
  EXPECT_EQ(w.plane, "wall_1");
  EXPECT_NEAR(w.depth, 0, 1e-4f);
  EXPECT_NEAR(std::abs(polygon_signed_area(w.outline)), 1.2f, 1e-3f);
  // The mesh's vertex (1, 0, 0) of the capture is (-1, 0, 0) here.
  ASSERT_EQ(room->mesh.positions.size(), 3u);
  // The mesh entity's pose is a half turn about X, which leaves x coordinates alone, so the
  // changed sign can come only from the mirroring.
  EXPECT_NEAR(room->mesh.positions[1].x, -1, 1e-6f);
  EXPECT_EQ(room->mesh.indices.size(), 3u);
  EXPECT_EQ(room->point_clouds.size(), 2u) << "the floor and the wall scatter points";
}

TEST(CapturedRoom, AFrameDeeperThanItsWallStaysOnIt) {
  // The wall faces +Z from z = -2, so a frame at -2.25 lies 0.25 behind its surface. It must still
  // be assigned to the wall, with that distance kept as a positive depth.
  auto room = parse_captured_room(small_room(-2.25f), "deep.json");
  ASSERT_TRUE(room) << room.error().message;
  ASSERT_EQ(room->regions.size(), 1u);
  EXPECT_EQ(room->regions[0].plane, "wall_1");
  EXPECT_NEAR(room->regions[0].depth, 0.25f, 1e-4f);
  // The room is moved into the tracking, so the checks on its regions come first and it is not
  // read again below.
  SimulatedTracking t(std::move(*room));
  t.detect_all();
  const ArPlane* wall = t.find_plane("wall_1");
  ASSERT_TRUE(wall);
  ASSERT_EQ(wall->regions.size(), 1u);
  // The region keeps the frame's own 1.2 by 1.0 after being placed on the wall; the depth must not
  // shrink or stretch it.
  EXPECT_NEAR(wall->regions[0].hi.x - wall->regions[0].lo.x, 1.2f, 1e-4f);
  EXPECT_NEAR(wall->regions[0].hi.y - wall->regions[0].lo.y, 1.0f, 1e-4f);
}

// Each broken capture is refused with a message naming the entity and what is wrong.
TEST(CapturedRoom, BadInputIsAnErrorNamingTheEntity) {
  // The text in says is matched as a part of the message, so wording around it may change, but the
  // entity and field path it quotes may not.
  struct Case {
    const char* what;
    std::string text;
    const char* says;
  };
  // NaN is not a JSON literal, so this text fails while being parsed and only the file name can be
  // reported. The null below is valid JSON and gets as far as the number check, which can name the
  // entity and the field.
  const std::string nan_pose = R"({"position": {"x": 0, "y": NaN, "z": 0}, "orientation": {"x": 0, "y": 0, "z": 0, "w": 1}})";
  const std::string null_pose = R"({"position": {"x": 0, "y": null, "z": 0}, "orientation": {"x": 0, "y": 0, "z": 0, "w": 1}})";
  // A quaternion of length zero cannot be normalised into a rotation.
  const std::string zero_rot = R"({"position": {"x": 0, "y": 0, "z": 0}, "orientation": {"x": 0, "y": 0, "z": 0, "w": 0}})";
  const std::string far_pose = R"({"position": {"x": 1e9, "y": 0, "z": 0}, "orientation": {"x": 0, "y": 0, "z": 0, "w": 1}})";
  // Each text is meant to break one rule and pass those checked before it. Eight base64 characters
  // decode to 6 bytes, half of a 12-byte vertex, so that row stops at the size check; sixteen
  // characters give 12 bytes, one whole vertex, so the last row gets as far as the missing
  // indices. The position in a base64 error counts from 0, which makes the star character 4.
  const Case cases[] = {
      {"not JSON", "{\"spatialEntities\": [", "small.json"},
      {"no list", R"({"spatialEntities": 3})", "spatialEntities: expected an array"},
      {"deep", "{\"spatialEntities\": " + std::string(40, '[') + std::string(40, ']') + "}", "nested deeper than 32"},
      {"NaN literal", capture({entity("WALL_FACE", nan_pose, rect(0, 0, 1, 1))}), "small.json"},
      {"null coordinate", capture({entity("WALL_FACE", null_pose, rect(0, 0, 1, 1))}),
       "spatialEntities[0] (WALL_FACE u-WALL_FACE).locatable_META.position.y: expected a number, got null"},
      {"no rotation", capture({entity("FLOOR", zero_rot, rect(0, 0, 1, 1))}), "(FLOOR u-FLOOR).locatable_META.orientation: not a rotation"},
      {"far away", capture({entity("FLOOR", far_pose, rect(0, 0, 1, 1))}), "position.x: beyond 1000 m"},
      {"flat bound", capture({entity("FLOOR", kFloorPose, rect(0, 0, 0, 1))}), "(FLOOR u-FLOOR).bounded2D_META.extent: width and height"},
      {"missing mesh", capture({entity("GLOBAL_MESH", kFloorPose, "")}), "(GLOBAL_MESH u-GLOBAL_MESH): a room mesh without \"triangleMesh_META\""},
      {"bad base64",
       capture({entity("GLOBAL_MESH", kFloorPose, R"("triangleMesh_META": {"vertices": "AAAA*AAA", "indices": "AAAAAAEAAAACAAAA"})")}),
       "triangleMesh_META.vertices: bad base64 at character 4"},
      {"ragged vertices",
       capture({entity("GLOBAL_MESH", kFloorPose, R"("triangleMesh_META": {"vertices": "AAAAAAAA", "indices": "AAAAAAEAAAACAAAA"})")}),
       "vertices: 6 bytes, not a whole number of items of 12"},
      {"index out of range",
       capture({entity("GLOBAL_MESH", kFloorPose,
                       R"("triangleMesh_META": {"vertices": "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAAAAAAIA/", "indices": "AAAAAAEAAAAHAAAA"})")}),
       "indices: triangle 0 names vertex 7 of 3"},
      {"no indices", capture({entity("GLOBAL_MESH", kFloorPose, R"("triangleMesh_META": {"vertices": "AAAAAAAAAAAAAAAA"})")}),
       "(GLOBAL_MESH u-GLOBAL_MESH).triangleMesh_META: missing \"indices\""},
  };
  for (const Case& c : cases) {
    auto room = parse_captured_room(c.text, "small.json");
    // Asserted rather than expected because the next line reads the error, which exists only when
    // parsing failed. The first capture wrongly accepted therefore ends the whole table.
    ASSERT_FALSE(room) << c.what;
    EXPECT_NE(room.error().message.find(c.says), std::string::npos) << c.what << ": " << room.error().message;
  }
}

TEST(CapturedRoom, SizesAreBoundedBeforeDecoding) {
  CaptureLimits tight;
  tight.max_mesh_vertices = 2;
  auto room = parse_captured_room(small_room(), "small.json", tight);
  ASSERT_FALSE(room);
  EXPECT_NE(room.error().message.find("vertices: more than 2 items"), std::string::npos) << room.error().message;
  // Resetting to the defaults before each change leaves one limit tight at a time, so a refusal
  // can be traced to that limit.
  tight = {};
  tight.max_entities = 3;
  room = parse_captured_room(small_room(), "small.json", tight);
  ASSERT_FALSE(room);
  EXPECT_NE(room.error().message.find("4 entities, more than 3"), std::string::npos) << room.error().message;
  tight = {};
  tight.max_text_bytes = 100;
  EXPECT_FALSE(parse_captured_room(small_room(), "small.json", tight));
}

TEST(CapturedRoom, Base64) {
  std::vector<std::uint8_t> out;
  std::size_t bad = 0;
  ASSERT_TRUE(decode_base64("TWFu", out, bad));
  EXPECT_EQ(std::string(out.begin(), out.end()), "Man");
  // Padding may be present or left out: "TWE=" gives two bytes and the bare "TQ" one. The same
  // vector is reused throughout, so these comparisons also show that a call replaces earlier
  // contents instead of appending.
  ASSERT_TRUE(decode_base64("TWE=", out, bad));
  EXPECT_EQ(std::string(out.begin(), out.end()), "Ma");
  ASSERT_TRUE(decode_base64("TQ", out, bad));
  EXPECT_EQ(std::string(out.begin(), out.end()), "M");
  // Data after a padding character is refused, and bad gives the index of the padding, 2, not that
  // of the letter after it.
  EXPECT_FALSE(decode_base64("TW=u", out, bad));
  EXPECT_EQ(bad, 2u);
  EXPECT_FALSE(decode_base64("TWFuT", out, bad)) << "a lone trailing character carries no byte";
}

TEST(CapturedRoom, LoadRoomFileTellsTheFormatsApart) {
  REQUIRE_CAPTURE("office_small");
  auto captured = load_room_file(capture_path("office_small"));
  ASSERT_TRUE(captured) << captured.error().message;
  // The mesh tells the two results apart: the captured room carries one and the showroom file does
  // not. Without the captures the showroom half is skipped as well.
  EXPECT_FALSE(captured->mesh.empty());
  auto ours = load_room_file(SV_CONTENT_DIR "/rooms/showroom.json");
  ASSERT_TRUE(ours) << ours.error().message;
  EXPECT_TRUE(ours->mesh.empty());
}

// ---- the package's rooms --------------------------------------------------------------

struct RoomCase {
  // The counts are what the tests expect to find in the room: planes labelled "wall" and regions
  // of kind "window".
  const char* name;
  int walls;
  int windows;
};
const RoomCase kRooms[] = {{"living_room", 6, 2}, {"meeting_room", 8, 5}, {"office_small", 4, 1}};

class PackagedCapture : public ::testing::TestWithParam<RoomCase> {};

// Every wall and the floor is detected, walls vertical and facing into the room, the floor
// facing up; the frames sit on walls.
TEST_P(PackagedCapture, WallsAndFloorAreDetectedWithTheirAlignment) {
  const RoomCase rc = GetParam();
  REQUIRE_CAPTURE(rc.name);
  auto room = load_room_file(capture_path(rc.name));
  ASSERT_TRUE(room) << room.error().message;
  // Passed without std::move, unlike in the deep frame test, because the loops below still compare
  // the tracked planes with this room.
  SimulatedTracking t(*room);
  // Turning on the spot at eye height, as a person scanning the room would.
  for (int step = 0; step < 48; ++step) {
    // 48 steps of 7.5 degrees make one full turn. Even steps look about 6 degrees up and odd ones
    // about 42 degrees down, so both walls and floor come into view all the way round.
    const float a = glm::radians(7.5f * step);
    const Vec3 eye = t.camera().position();
    t.camera().look_at(eye + Vec3(std::sin(a), step % 2 ? -0.9f : 0.1f, std::cos(a)));
    t.update(0.6f);
  }
  int walls = 0;
  const RoomPlane* floor = room->find_plane("floor");
  ASSERT_TRUE(floor);
  for (const RoomPlane& rp : room->planes) {
    // Other planes, such as tables, are not required to be found by this scan.
    if (rp.label != "wall" && rp.label != "floor") continue;
    const ArPlane* p = t.find_plane(rp.id);
    ASSERT_TRUE(p) << rc.name << ": " << rp.id << " not detected";
    if (rp.label == "floor") {
      EXPECT_EQ(p->alignment, PlaneAlignment::horizontal_up);
      EXPECT_GT(p->normal.y, 0.99f);
      continue;
    }
    ++walls;
    EXPECT_EQ(p->alignment, PlaneAlignment::vertical) << rp.id;
    EXPECT_LT(std::abs(p->normal.y), 0.05f) << rp.id;
    // The floor's position stands in for the middle of the room. Height is dropped from the
    // direction so that only the horizontal facing decides the sign.
    const Vec3 inward = floor->pose.position - p->center;
    EXPECT_GT(glm::dot(p->normal, Vec3(inward.x, 0, inward.z)), 0) << rp.id << " faces out of the room";
  }
  EXPECT_EQ(walls, rc.walls);
  int windows = 0;
  for (const RoomRegion& r : room->regions) windows += r.kind == "window";
  EXPECT_EQ(windows, rc.windows);
}

// Rays from cameras standing in the room: aimed at a wall's middle (clear of tables), the
// floor in front of the feet, a table's top from above; each lands first on that plane.
TEST_P(PackagedCapture, HitTestsLandOnTheEntityAimedAt) {
  const RoomCase rc = GetParam();
  REQUIRE_CAPTURE(rc.name);
  auto room = load_room_file(capture_path(rc.name));
  ASSERT_TRUE(room) << room.error().message;
  SimulatedTracking t(*room);
  t.detect_all();
  int checked = 0;
  for (const RoomPlane& rp : room->planes) {
    Vec3 from, to;
    const Vec3 n = rp.pose.up();
    if (rp.label == "wall") {
      // The start has the same height as the target, 1.9 above the floor, so the ray runs level
      // towards the wall and cannot meet the floor first. Starting only 0.8 out keeps furniture
      // further into the room behind it.
      to = rp.pose.to_world(Vec3(0, 0, 0));
      to.y = room->find_plane("floor")->pose.position.y + 1.9f;  // above the furniture
      from = to + Vec3(n.x, 0, n.z) * 0.8f;
    } else if (rp.label == "floor" || rp.label == "table") {
      to = rp.pose.position;
      // The small sideways offset makes the ray slightly slanted instead of exactly vertical.
      from = to + Vec3(0.05f, 0.5f, 0.03f);
    } else {
      continue;
    }
    std::vector<ArHit> hits;
    // The direction is left unnormalised, with the length of the distance to the target. The
    // assertion also guards hits[0] below, which is taken as the nearest hit.
    ASSERT_TRUE(t.raycast_ray(Ray{from, to - from}, hits)) << rc.name << ": nothing hit aiming at " << rp.id;
    const ArPlane* first = t.plane(hits[0].plane_id);
    ASSERT_TRUE(first);
    // The floor under a table is hit through the table only where the table is not.
    if (rp.label == "floor" && first->label == "table") continue;
    EXPECT_EQ(first->name, rp.id) << rc.name;
    EXPECT_NEAR(glm::length(hits[0].pose.position - to), 0, 0.02f) << rp.id;
    // A floor point covered by a table is skipped before this line and does not count.
    ++checked;
  }
  // Keeps the test from passing on an empty loop: with no walls among the planes, nothing above
  // would have failed.
  EXPECT_GE(checked, rc.walls);
}

// The generator puts the room's name into the test name, so a failure shows which room it was.
// GoogleTest accepts only letters, digits and underscores there, which new room names must
// respect.
INSTANTIATE_TEST_SUITE_P(Rooms, PackagedCapture, ::testing::ValuesIn(kRooms),
                         [](const auto& info) { return std::string(info.param.name); });

// The scan hides what lies behind it: from across the living room, the part of a wall
// behind the couch is not seen through the couch, while its upper part is.
TEST(CapturedRoom, TheMeshHidesWhatIsBehindIt) {
  REQUIRE_CAPTURE("living_room");
  auto room = load_room_file(capture_path("living_room"));
  ASSERT_TRUE(room) << room.error().message;
  SimulatedTracking t(*room);
  MeshHit hit;
  const Vec3 eye = room->default_camera.position;
  // The mesh can be hit before detect_all has run; the plane raycast further down comes after it.
  // The 1.5 found here is also the camera's height, so lowering the start by 1.2 below leaves it
  // about 0.3 above the floor.
  ASSERT_TRUE(t.raycast_mesh(Ray{eye, Vec3(0, -1, 0)}, hit));
  EXPECT_NEAR(hit.t, 1.5f, 0.1f) << "the floor under the camera";
  EXPECT_GT(hit.normal.y, 0.8f);
  const RoomPlane* couch = nullptr;
  for (const RoomPlane& p : room->planes)
    if (p.label == "couch") couch = &p;
  ASSERT_TRUE(couch);
  // Aim from the room's middle through the couch, low: the mesh is hit well before the wall.
  Vec3 through = couch->pose.position - Vec3(0, 0.2f, 0);
  Vec3 from = eye - Vec3(0, 1.2f, 0);
  // Normalised so that hit.t is a distance and can be compared with the wall hit's distance at the
  // end.
  Vec3 d = glm::normalize(through - from);
  std::vector<ArHit> plane_hits;
  t.detect_all();
  ASSERT_TRUE(t.raycast_ray(Ray{from, d}, plane_hits, TrackableType::plane_within_polygon));
  // Points into plane_hits, so that vector must stay unchanged until the last comparison.
  const ArHit* wall_hit = nullptr;
  for (const ArHit& h : plane_hits)
    if (t.plane(h.plane_id)->label == "wall") wall_hit = &h;
  ASSERT_TRUE(wall_hit);
  ASSERT_TRUE(t.raycast_mesh(Ray{from, d}, hit));
  // Plane hits are not blocked by the mesh, so the wall is reported even with the couch in front.
  // The mesh hit must come at least 0.3 earlier, which rules out having hit the scanned surface of
  // the wall itself.
  EXPECT_LT(hit.t, wall_hit->distance - 0.3f);
}

}  // namespace
}  // namespace sv
