// Rooms captured by devices as the world of the simulated AR, through the whole app: a
// venetian blind fitted to every window frame, an arm awning on every wall, and placement's
// rules on the living room's real surfaces (a couch before a wall, a table top).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/catalogue/records.h"
#include "app/workspace/ARController.h"
#include "app/workspace/DisableBounding.h"
#include "app/workspace/FitToWindow.h"
#include "app/workspace/PlaneHit.h"
#include "engine/ar/room.h"
#include "engine/render/renderer.h"
#include "engine/ui/graphic.h"
#include "tests/e2e/pick_product.h"
#include "tests/e2e/workspace_fixture.h"

namespace sv::app {
namespace {

constexpr const char* kSize = "Canvas/ARMenu/SizePanel/SizeText";
constexpr const char* kFit = "Canvas/ARMenu/SizePanel/FitWindow/FitButton";  // shown with its panel
constexpr const char* kNote = "Canvas/ARMenu/SizePanel/FitWindow/Note";

std::string capture_path(const std::string& name) { return SV_BINARY_DIR "/rooms/" + name + ".json"; }

std::string vec(Vec3 v) {
  char b[96];
  std::snprintf(b, sizeof b, "%.4f %.4f %.4f", v.x, v.y, v.z);
  return b;
}

// The wall's normal in the horizontal plane.
Vec3 level(Vec3 n) { return glm::normalize(Vec3(n.x, 0, n.z)); }

class RoomWalk : public sv::test::WorkspaceFixture, public ::testing::WithParamInterface<std::string> {
 protected:
  RoomWalk() : WorkspaceFixture("room walk", GetParam()) {}

  void SetUp() override {
    if (!std::filesystem::exists(capture_path(GetParam()))) {
      const char* ci = std::getenv("CI");
      if (ci && *ci) FAIL() << capture_path(GetParam()) << " missing: ./run.sh installs the captures";
      GTEST_SKIP() << capture_path(GetParam()) << " missing: run ./run.sh test to install the captures";
    }
    auto r = load_room_file(capture_path(GetParam()));
    ASSERT_TRUE(r) << r.error().message;
    room = std::move(*r);
    WorkspaceFixture::SetUp();
  }

  // Group and item of the catalogue browser's top level.
  void pick(int group, int item) {
    run(sv::test::pick_product(group, item) + "wait 0.5\n");
  }
  // The camera at `eye` looking at `at`, long enough for its planes to be detected.
  void aim(Vec3 eye, Vec3 at, float seconds = 2.5f) {
    run("move " + vec(eye) + "\nlook " + vec(at) + "\nwait " + std::to_string(seconds) + "\n");
  }
  Node* content() const { return PlaneHit::Instance()->m_Content.get(); }

  // The product's drawn extent (without its helper boxes), as the fit centres it.
  static Bounds drawn(Node& root) {
    Bounds out;
    bool any = false;
    for (Renderer* r : root.get_components_in_children<Renderer>()) {
      bool helper = false;
      for (Node* n = &r->node(); n && n != root.parent(); n = n->parent()) helper |= n->get_component<DisableBounding>() != nullptr;
      if (helper || !r->visible()) continue;
      if (!any) out = r->bounds();
      else out.encapsulate(r->bounds());
      any = true;
    }
    return out;
  }

  Room room;
};

// Every window frame: aimed at, sized with "Fit to window": the blind takes the frame's width
// and height (to the centimetre, or the item's limit) and stands centred on it.
TEST_P(RoomWalk, AVenetianBlindFitsEachWindowFrame) {
  pick(1, 0);
  const item& it = *ARController::Instance()->item;
  int fitted = 0;
  for (const RoomRegion& region : room.regions) {
    if (region.kind != "window") continue;
    const RoomPlane* wall = room.find_plane(region.plane);
    ASSERT_TRUE(wall);
    Vec2 lo(1e30f), hi(-1e30f);
    for (Vec2 v : region.outline) lo = glm::min(lo, v), hi = glm::max(hi, v);
    const Vec2 mid = (lo + hi) * 0.5f;
    const Vec3 centre = wall->pose.to_world(Vec3(mid.x, 0, mid.y));
    const std::string what = GetParam() + " " + region.name;
    // Off the middle and low in the frame (one of them is a glass door down to the floor).
    const Vec3 sill = wall->pose.to_world(Vec3(mid.x + 0.15f, 0, lo.y + 0.1f));
    aim(centre + level(wall->pose.up()) * 1.4f, sill);
    ASSERT_NEAR(glm::length(content()->transform().position() - sill), 0, 0.03f) << what << ": not placed";
    run("tap Canvas/ARMenu/ModePanel/SizeToggle\nwait 0.3\n");
    ASSERT_TRUE(shown(kFit)) << what << ": no \"Fit to window\" with the blind on the window";
    run(std::string("tap ") + kFit + "\nwait 1.5\n");

    const float wantW = std::clamp((hi.x - lo.x) * 100, float(it.minWidth), float(it.maxWidth));
    const float wantH = std::clamp((hi.y - lo.y) * 100, float(it.minHeight), float(it.maxHeight));
    int w = 0, h = 0;
    const std::string size = node(kSize)->get_component<ui::Text>()->text;
    ASSERT_EQ(std::sscanf(size.c_str(), "%d x %d", &w, &h), 2) << size;
    EXPECT_NEAR(w, wantW, 1.0f) << what;
    EXPECT_NEAR(h, wantH, 1.0f) << what;
    const std::string note = node(kNote)->get_component<ui::Text>()->text;
    if ((hi.x - lo.x) * 100 < float(it.minWidth)) EXPECT_NE(note.find("at least"), std::string::npos) << note;
    else EXPECT_EQ(note.rfind("Fitted to the window", 0), 0u) << note;

    const Bounds b = drawn(*ARController::Instance()->res);
    const Vec3 l = wall->pose.to_local(b.center);
    Vec3 lo3(1e30f), hi3(-1e30f);
    for (int k = 0; k < 8; ++k) {
      Vec3 corner = b.center + b.extents * Vec3(k & 1 ? 1 : -1, k & 2 ? 1 : -1, k & 4 ? 1 : -1);
      Vec3 q = wall->pose.to_local(corner);
      lo3 = glm::min(lo3, q), hi3 = glm::max(hi3, q);
    }
    // The drawn blind is as large as its size says (its box, turned with the wall, a little more).
    EXPECT_NEAR(hi3.x - lo3.x, wantW / 100, 0.03f) << what;
    EXPECT_NEAR(hi3.z - lo3.z, wantH / 100, 0.03f) << what;
    EXPECT_NEAR(l.x, mid.x, 0.02f) << what << ": not centred across the window";
    EXPECT_NEAR(l.z, mid.y, 0.02f) << what << ": not centred up the window";
    EXPECT_NEAR(glm::dot(content()->transform().position() - wall->pose.position, wall->pose.up()), 0, 0.01f)
        << what << ": off the wall";
    run("tap Canvas/ARMenu/ModePanel/MoveToggle\nwait 0.3\n");
    ++fitted;
  }
  EXPECT_GT(fitted, 0);
}

// Every wall, straight or not square to the others: the awning stands on it and faces out of
// it, turned by the wall's own normal (yaw within 1 degree).
TEST_P(RoomWalk, AnArmAwningStandsFlushOnEachWall) {
  pick(2, 0);
  const float floorY = room.find_plane("floor")->pose.position.y;
  int walls = 0;
  for (const RoomPlane& wall : room.planes) {
    if (wall.label != "wall") continue;
    const Vec3 n = level(wall.pose.up());
    Vec3 at = wall.pose.position;
    at.y = floorY + 2.1f;
    aim(at + n * 1.5f - Vec3(0, 0.5f, 0), at);
    const Vec3 p = content()->transform().position();
    EXPECT_NEAR(glm::dot(p - wall.pose.position, wall.pose.up()), 0, 0.01f) << wall.id << ": not on the wall";
    EXPECT_NEAR(glm::length(p - at), 0, 0.05f) << wall.id << ": not where the camera aims";
    const Vec3 forward = content()->transform().rotation() * Vec3(0, 0, 1);
    EXPECT_LT(glm::degrees(std::acos(std::clamp(glm::dot(level(forward), -n), -1.0f, 1.0f))), 1.0f)
        << wall.id << ": not flush";
    EXPECT_NEAR(forward.y, 0, 1e-4f) << wall.id << ": the awning must stay upright";
    ++walls;
  }
  EXPECT_GT(walls, 3);
}

INSTANTIATE_TEST_SUITE_P(Captured, RoomWalk, ::testing::Values("living_room", "meeting_room", "office_small"));

class LivingRoom : public RoomWalk {};

// The couch hides the lower part of the wall behind it and its top is a horizontal plane: a
// wall product ignores it (and the table top), and goes on the wall above the couch; a floor
// product ignores the wall and stands on the table top.
TEST_P(LivingRoom, PlacementKeepsToItsSurfacesAmongTheFurniture) {
  const RoomPlane *couch = nullptr, *table = nullptr, *behind = nullptr;
  for (const RoomPlane& p : room.planes) {
    if (p.label == "couch") couch = &p;
    if (p.label == "table" && (!table || p.pose.position.y < table->pose.position.y)) table = &p;
  }
  ASSERT_TRUE(couch && table);
  for (const RoomPlane& p : room.planes)  // the wall the couch stands against
    if (p.label == "wall" && (!behind || std::abs(glm::dot(couch->pose.position - p.pose.position, p.pose.up())) <
                                             std::abs(glm::dot(couch->pose.position - behind->pose.position, behind->pose.up()))))
      behind = &p;
  ASSERT_TRUE(behind);
  const Vec3 n = level(behind->pose.up());
  const Vec3 couchTop = couch->pose.position;
  const Vec3 eye = couchTop + n * 2.2f + Vec3(0, 0.75f, 0);
  const Vec3 wallLow = couchTop - n * glm::dot(couchTop - behind->pose.position, behind->pose.up()) - Vec3(0, 0.3f, 0);

  pick(1, 0);  // the venetian blind: a wall product
  const Vec3 start = content()->transform().position();
  // Through the couch's top towards the wall low behind it: the couch is hit first.
  aim(eye, couchTop + (wallLow - couchTop) * 0.1f);
  EXPECT_NEAR(glm::length(content()->transform().position() - start), 0, 1e-4f) << "a wall product on the couch";
  EXPECT_EQ(PlaneHit::Instance()->alignement, PlaneAlignment::horizontal_up);
  aim(table->pose.position + Vec3(0.8f, 1.0f, 0.1f), table->pose.position);
  EXPECT_NEAR(glm::length(content()->transform().position() - start), 0, 1e-4f) << "a wall product on the table";
  // Above the couch the same wall takes it.
  const Vec3 wallHigh = wallLow + Vec3(0, 1.4f, 0);
  aim(eye, wallHigh);
  EXPECT_NEAR(glm::length(content()->transform().position() - wallHigh), 0, 0.03f);

  run("tap Canvas/ARMenu/TopBar/BackButton\nwait 0.3\ntap Canvas/CategoriesMenu/Header/BackButton\nwait 0.3\n");
  run("tap Canvas/CategoriesMenu/Viewport/CategoriesParent/Categorie[5]\nwait 0.3\n"
      "tap Canvas/CategoriesMenu/Viewport/CategoriesParent/Categorie[1]\nwait 0.5\n");  // the shade canopy
  ASSERT_EQ(ARController::Instance()->item->alignment, "horizontal");
  const Vec3 before = content()->transform().position();
  aim(eye, wallHigh);
  EXPECT_NEAR(glm::length(content()->transform().position() - before), 0, 1e-4f) << "a floor product on a wall";
  aim(table->pose.position + Vec3(0.8f, 1.0f, 0.1f), table->pose.position);
  EXPECT_NEAR(content()->transform().position().y, table->pose.position.y, 0.01f) << "not on the table top";
}

INSTANTIATE_TEST_SUITE_P(Captured, LivingRoom, ::testing::Values("living_room"));

}  // namespace
}  // namespace sv::app
