// PlaneHit against a simulated room: which surfaces an item accepts, the pose it takes
// there, the offsets of two-way models, and the hidden tracking visualisation.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "engine/core/node_file.h"
#include "engine/core/registry.h"
#include "tests/workspace/placement_fixture.h"

namespace sv::app {

namespace placement {
namespace {

void expect_near(sv::Vec3 a, sv::Vec3 b, float eps = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// Angle difference in (-180, 180].
float angle_diff(float a, float b) {
  float d = std::fmod(a - b, 360.0f);
  if (d > 180) d -= 360;
  if (d <= -180) d += 360;
  return d;
}

struct AlignmentCase {
  const char* alignment;  // of the selected item
  sv::Vec3 target;        // where the camera looks
  bool placed;
  sv::PlaneAlignment recorded;
};
void PrintTo(const AlignmentCase& k, std::ostream* os) {
  *os << "item \"" << k.alignment << "\" looking at (" << k.target.x << ", " << k.target.y << ", " << k.target.z
      << ")";
}

class PlacementAlignment : public ::testing::TestWithParam<AlignmentCase> {};

TEST_P(PlacementAlignment, MovesOnlyToSurfacesTheItemAccepts) {
  const AlignmentCase& k = GetParam();
  Workspace w(k.alignment);
  w.look(k.target);
  w.frame();
  if (k.placed) {
    expect_near(w.pos(), k.target);
  } else {
    expect_near(w.pos(), kStart, 0);
  }
  EXPECT_EQ(w.c->hasPlane, k.placed);
  EXPECT_EQ(w.hit->Alignment(), k.recorded);
}

INSTANTIATE_TEST_SUITE_P(
    Items, PlacementAlignment,
    ::testing::Values(AlignmentCase{"vertical", kWallHit, true, sv::PlaneAlignment::vertical},
                      AlignmentCase{"vertical", kFloorHit, false, sv::PlaneAlignment::horizontal_up},
                      AlignmentCase{"horizontal", kFloorHit, true, sv::PlaneAlignment::horizontal_up},
                      AlignmentCase{"horizontal", kWallHit, false, sv::PlaneAlignment::vertical},
                      AlignmentCase{"", kFloorHit, true, sv::PlaneAlignment::horizontal_up},
                      AlignmentCase{"Vertical", kWallHit, false, sv::PlaneAlignment::vertical},
                      AlignmentCase{"both", kWallHit, true, sv::PlaneAlignment::vertical},
                      AlignmentCase{"both", kFloorHit, true, sv::PlaneAlignment::horizontal_up},
                      AlignmentCase{"vertical", kCeilingHit, false, sv::PlaneAlignment::horizontal_down},
                      AlignmentCase{"both", kCeilingHit, false, sv::PlaneAlignment::horizontal_down},
                      AlignmentCase{"vertical", kSky, false, sv::PlaneAlignment::none}));

TEST(Placement, WallTurnsHalfAroundFloorKeepsYawZeroAndOnlyYawIsKept) {
  Workspace w("vertical");
  // The right wall looks along -X (yaw 270); the model is turned a further 180 degrees.
  w.look(kWallHit);
  w.frame();
  EXPECT_NEAR(angle_diff(w.yaw(), 90), 0, 1e-3f);
  EXPECT_TRUE(w.log.contains("Vertical\nvertical set"));
  // Aiming on at the same wall frame after frame says it once, not every frame.
  w.frame();
  w.frame();
  {
    const std::string t = w.log.text();
    const auto first = t.find("vertical set");
    EXPECT_EQ(t.find("vertical set", first + 1), std::string::npos) << t;
  }

  // A wall leaning back still gives an upright model, facing into the wall.
  w.look(kTiltedHit);
  w.frame();
  expect_near(w.pos(), kTiltedHit);
  expect_near(w.spawn->transform().up(), {0, 1, 0});
  expect_near(w.spawn->transform().forward(), {0, 0, 1});

  Workspace f("");
  f.look(kFloorHit);
  f.frame();
  expect_near(f.spawn->transform().euler_angles(), {0, 0, 0});
  EXPECT_TRUE(f.log.contains("HorizontalUp\nhorizontal set"));
  EXPECT_FALSE(f.log.contains("vertical set"));
}

TEST(Placement, ReportsTheSurfaceOnceHitAndHidesTheHelp) {
  Workspace w("vertical");
  w.look(kSky);
  w.frame();
  EXPECT_FALSE(w.c->hasPlane);
  EXPECT_TRUE(w.finderUI->active_self());
  w.look(kWallHit);
  w.frame();
  EXPECT_TRUE(w.c->hasPlane);
  EXPECT_FALSE(w.finderUI->active_self());
  EXPECT_FALSE(w.helpPopup->active_self());
}

TEST(Placement, FollowsOnlyWhileMoveEnabledAndNotPositioned) {
  Workspace w("vertical");
  w.hit->moveEnabled = false;
  w.look(kWallHit);
  w.frame();
  expect_near(w.pos(), kStart, 0);
  EXPECT_FALSE(w.any_plane_visible());  // planes are hidden also while idle
  EXPECT_TRUE(w.cloud_visible());       // the points only on a frame with a hit

  w.hit->EnableMove();
  w.hit->SetPositioned(true);
  w.frame();
  expect_near(w.pos(), kStart, 0);
  EXPECT_FALSE(w.c->hasPlane);
  EXPECT_FALSE(w.cloud_visible());  // hidden on every frame with a hit, positioned or not

  w.hit->OnReset();
  w.frame();
  expect_near(w.pos(), kWallHit);
  w.hit->SetPositioned(true);
  w.look(kTiltedHit);
  w.frame();
  expect_near(w.pos(), kWallHit);  // fixed: the model stays
  w.hit->DisableMove();
  w.hit->positioned = false;
  w.frame();
  expect_near(w.pos(), kWallHit);
}

TEST(Placement, ResetShowsPlanesAndPointsUntilPlacementHidesThemAgain) {
  Workspace w("vertical");
  w.look(kWallHit);
  w.frame();
  ASSERT_FALSE(w.ar->planes().empty());
  EXPECT_FALSE(w.any_plane_visible());
  EXPECT_FALSE(w.cloud_visible());

  w.c->ResetTracking();
  EXPECT_FALSE(w.hit->positioned);
  w.ar->detect_all();  // found again before the next frame
  EXPECT_TRUE(w.any_plane_visible());
  w.hit->moveEnabled = false;  // no raycast: points stay, planes go
  w.frame();
  EXPECT_FALSE(w.any_plane_visible());
  EXPECT_TRUE(w.cloud_visible());
  w.look(kSky);
  w.hit->moveEnabled = true;
  w.frame();
  EXPECT_TRUE(w.cloud_visible());  // no hit this frame
  w.look(kWallHit);
  w.frame();
  EXPECT_FALSE(w.cloud_visible());
}

TEST(Placement, CastsFromTheCentreOfThePlatformScreen) {
  Workspace w("");
  sv::set_screen_size(1001, 401);  // odd sizes: whole-number halves (500, 200)
  w.look(kFloorHit);
  w.frame();
  EXPECT_EQ(w.ar->camera().screen_size(), sv::Vec2(1001, 401));
  sv::Vec3 expected = w.ar->raycast(sv::Vec2(500, 200)).front().pose.position;
  expect_near(w.pos(), expected, 1e-5f);
  expect_near(w.pos(), kFloorHit, 0.02f);
}

// ---- two-way products -------------------------------------------------------------------

const sv::Vec3 kFloorOffset{0.1f, 0.05f, 0.2f};
const sv::Vec3 kFloorRot{0, 10, 0};
const sv::Vec3 kWallOffset{0, 0.5f, -0.2f};
const sv::Vec3 kWallOffset2{0.3f, 0.8f, 0};
const sv::Vec3 kWallRot2{5, 0, 0};

OffsetData pergola_offsets(const std::string& name, bool horizontalMovement) {
  OffsetData d;
  d.objName = name;
  d.horizontalMovement = horizontalMovement;
  d.data = {AlignData{sv::PlaneAlignment::horizontal_up, {kFloorOffset}, {kFloorRot}, 0},
            AlignData{sv::PlaneAlignment::vertical, {kWallOffset, kWallOffset2}, {{0, 0, 0}, kWallRot2}, 0}};
  return d;
}

TEST(TwoWayPlacement, WithHorizontalMovementKeepsTheFloorHeightOnWalls) {
  Workspace w("both");
  w.hit->offsetDatas = {pergola_offsets("Pergola", true)};

  // No floor yet: the wall hit plus the whole wall offset.
  w.look(kWallHit);
  w.frame();
  expect_near(w.pos(), kWallHit + kWallOffset);
  EXPECT_NEAR(angle_diff(w.yaw(), 90), 0, 1e-3f);
  expect_near(w.hit->lastHorizontalPos, {0, 0, 0}, 0);

  w.look(kFloorHit);
  w.frame();
  expect_near(w.pos(), kFloorHit + kFloorOffset);
  expect_near(w.hit->lastHorizontalPos, kFloorHit);
  EXPECT_NEAR(angle_diff(w.yaw(), 10), 0, 1e-3f);  // floor yaw 0 plus the offset's 10
  expect_near(w.hit->currentPosOffset, kFloorOffset, 0);
  expect_near(w.hit->currentRotOffset, kFloorRot, 0);

  // Back on the wall: its x and z, the floor's height plus the wall offset's y.
  w.look(kWallHit);
  w.frame();
  expect_near(w.pos(), {kWallHit.x, kFloorY + kWallOffset.y, kWallHit.z});

  // Another variant (the pergola cycles the index): its offsets from the next placement on.
  w.hit->offsetDatas[0].data[1].currentOffsetIndex = 1;
  w.frame();
  expect_near(w.pos(), {kWallHit.x, kFloorY + kWallOffset2.y, kWallHit.z});
  expect_near(w.spawn->transform().euler_angles(), {5, 90, 0});
}

TEST(TwoWayPlacement, WithoutHorizontalMovementOnlyTurnsOnTheFloor) {
  Workspace w("both");
  w.hit->offsetDatas = {pergola_offsets("Pergola", false)};
  w.look(kWallHit);
  w.frame();
  expect_near(w.pos(), kWallHit);  // no floor yet: the bare hit point

  w.look(kFloorHit);
  w.frame();
  expect_near(w.pos(), kWallHit);  // unchanged
  EXPECT_NEAR(angle_diff(w.yaw(), 10), 0, 1e-3f);
  EXPECT_TRUE(w.c->hasPlane);
  expect_near(w.hit->lastHorizontalPos, kFloorHit);

  w.look(kWallHit);
  w.frame();
  expect_near(w.pos(), {kWallHit.x, kFloorY + kWallOffset.y, kWallHit.z});
}

TEST(TwoWayPlacement, OffsetsAreChosenByTheModelsNameAndLaterEntriesWin) {
  Workspace w("both");
  OffsetData other = pergola_offsets("Other", true);
  other.data[0].posOffset = {{9, 9, 9}};
  OffsetData second = pergola_offsets("Pergola", true);
  second.data[0].posOffset = {{0, 0.1f, 0}};
  w.hit->offsetDatas = {other, pergola_offsets("Pergola", false), second};
  w.look(kFloorHit);
  w.frame();
  // The last "Pergola" entry gives both the offset and horizontalMovement.
  expect_near(w.pos(), kFloorHit + sv::Vec3(0, 0.1f, 0));

  // A model no entry names: no offsets, and the first entry's rule.
  w.model->set_name("Awning");
  w.hit->offsetDatas = {pergola_offsets("Other", false), pergola_offsets("Pergola", true)};
  w.look(kWallHit);
  w.frame();
  expect_near(w.pos(), {kWallHit.x, kFloorY, kWallHit.z});  // the floor seen above, no offset
  expect_near(w.hit->currentPosOffset, {0, 0, 0}, 0);
  w.spawn->transform().set_position(kStart);
  w.look(kFloorHit);
  w.frame();
  expect_near(w.pos(), kStart, 0);  // "Other" has no horizontal movement
}

TEST(TwoWayPlacement, WithoutAnyOffsetsFollowsBothSurfaces) {
  Workspace w("both");
  w.look(kFloorHit);
  w.frame();
  expect_near(w.pos(), kFloorHit);
  w.look(kWallHit);
  w.frame();
  expect_near(w.pos(), kWallHit);
  EXPECT_NEAR(angle_diff(w.yaw(), 90), 0, 1e-3f);
}

TEST(TwoWayPlacement, AnOffsetIndexOutsideItsListsIsWarnedAboutNotFollowed) {
  Workspace w("both");
  w.hit->offsetDatas = {pergola_offsets("Pergola", true)};
  w.hit->offsetDatas[0].data[0].currentOffsetIndex = 3;
  w.look(kFloorHit);
  w.frame();
  expect_near(w.pos(), kFloorHit);
  EXPECT_TRUE(w.log.contains("currentOffsetIndex 3"));
}

// ---- authored form ------------------------------------------------------------------------

TEST(Placement, ReadsItsAuthoredFieldsFromAScreenFile) {
  Workspace w("both");
  auto nodes = sv::load_nodes(w.scene, std::string_view(R"({"name": "Authored", "components": [{"type": "PlaneHit", "fields": {
      "moveEnabled": false, "m_Content": "/SpawnPoint",
      "m_RaycastManager": {"node": "/ARSession", "component": "ArSession"},
      "offsetDatas": [{"objName": "Pergola", "horizontalMovement": true, "data": [
          {"align": 200, "posOffset": [[0, 0.5, 0]], "rotOffset": [[0, 0, 0]], "currentOffsetIndex": 0}]}]}}]})"));
  ASSERT_TRUE(nodes) << nodes.error().message;
  auto* p = (*nodes)[0]->get_component<PlaneHit>();
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(p->moveEnabled);
  EXPECT_EQ(p->m_Content.get(), w.spawn);
  EXPECT_EQ(p->m_RaycastManager.get(), w.session);
  ASSERT_EQ(p->offsetDatas.size(), 1u);
  EXPECT_TRUE(p->offsetDatas[0].horizontalMovement);
  ASSERT_EQ(p->offsetDatas[0].data.size(), 1u);
  EXPECT_EQ(p->offsetDatas[0].data[0].align, sv::PlaneAlignment::vertical);
  expect_near(p->offsetDatas[0].data[0].posOffset.at(0), {0, 0.5f, 0}, 0);
  // A second placement component is not the instance and removes itself.
  EXPECT_EQ(PlaneHit::Instance(), w.hit);
  w.frame();
  EXPECT_EQ(w.scene.find("Authored"), nullptr);
}

}  // namespace
}  // namespace placement

namespace placement {
namespace {

// Before a product is picked there is nothing to place: the floor seen meanwhile neither
// counts as the surface found nor moves the spawn point, so a wall product picked later
// still waits for a wall (and its help still comes).
TEST(Placement, WithNoItemSelectedNothingIsPlaced) {
  Workspace w("vertical");
  w.c->item = nullptr;
  w.look(kFloorHit);
  w.frame();
  expect_near(w.pos(), kStart, 0);
  EXPECT_FALSE(w.c->hasPlane);
  EXPECT_TRUE(w.finderUI->active_self());
  EXPECT_FALSE(w.cloud_visible());  // the visualisation is still kept hidden

  w.select("vertical");
  w.frame();
  expect_near(w.pos(), kStart, 0);
  EXPECT_FALSE(w.c->hasPlane);
  w.look(kWallHit);
  w.frame();
  expect_near(w.pos(), kWallHit);
  EXPECT_TRUE(w.c->hasPlane);
}

// The point clouds shown again are the point-cloud manager's, not the plane manager's.
TEST(Placement, ResetShowsThePointCloudsOfThePointCloudManager) {
  Workspace w("vertical");
  sv::SimulatedTracking points(test_room());
  points.detect_all();
  sv::ArSession& pointSession = w.scene.create_node("PointClouds").add_component<sv::ArSession>();
  pointSession.tracking = &points;
  w.hit->m_PointCloud = &pointSession;
  points.camera().look_at(kWallHit);  // its feature points in view
  w.frame();  // both sessions track their rooms now
  for (const auto& p : points.point_clouds()) points.set_point_cloud_visible(p.id, false);
  for (const auto& p : w.ar->point_clouds()) w.ar->set_point_cloud_visible(p.id, false);

  w.c->ResetTracking();
  ASSERT_FALSE(points.point_clouds().empty());
  for (const auto& p : points.point_clouds()) EXPECT_TRUE(p.visible) << p.id;
}

}  // namespace
}  // namespace placement

}  // namespace sv::app
