// "Measure" where the tracking knows no window frame: the venetian blind on the showroom's
// back wall (no frame there), two opposite corners of a window tapped on the camera picture,
// and the blind takes that window's size and stands centred on it.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "app/workspace/ARController.h"
#include "app/workspace/DisableBounding.h"
#include "app/workspace/FitToWindow.h"
#include "engine/ar/camera.h"
#include "engine/core/node.h"
#include "engine/render/renderer.h"
#include "engine/ui/graphic.h"
#include "tests/e2e/pick_product.h"
#include "tests/e2e/workspace_fixture.h"

namespace sv::app {
namespace {

constexpr const char* kMeasure = "Canvas/ARMenu/SizePanel/MeasureWindow";
constexpr const char* kMeasureButton = "Canvas/ARMenu/SizePanel/MeasureWindow/MeasureButton";
constexpr const char* kMeasureNote = "Canvas/ARMenu/SizePanel/MeasureWindow/Note";
constexpr const char* kFitWindow = "Canvas/ARMenu/SizePanel/FitWindow";
constexpr const char* kSize = "Canvas/ARMenu/SizePanel/SizeText";
constexpr float kWall = 2.5f;  // the back wall, facing -Z

class MeasureWalk : public sv::test::WorkspaceFixture {
 protected:
  MeasureWalk() : WorkspaceFixture("measure walk") {}
  std::string text(const char* path) { return node(path)->get_component<ui::Text>()->text; }
  // A finger down and up where a point of the back wall shows.
  void tap_wall(float x, float y) {
    const Vec3 s = app_->tracking().camera().world_to_screen({x, y, kWall});
    std::ostringstream o;
    o << "touch 0 began " << s.x << " " << s.y << "\ntouch 0 ended " << s.x << " " << s.y << "\nwait 0.1\n";
    run(o.str());
  }
  // The blind's drawn extent across and up the wall, without its helper boxes.
  void drawn(Vec2& lo, Vec2& hi) {
    lo = Vec2(1e30f), hi = Vec2(-1e30f);
    Node* root = ARController::Instance()->res.get();
    for (Renderer* r : root->get_components_in_children<Renderer>()) {
      bool helper = false;
      for (Node* n = &r->node(); n && n != root->parent(); n = n->parent()) helper |= n->get_component<DisableBounding>() != nullptr;
      if (helper || !r->visible()) continue;
      const Bounds b = r->bounds();
      lo = glm::min(lo, Vec2(b.min().x, b.min().y)), hi = glm::max(hi, Vec2(b.max().x, b.max().y));
    }
  }
};

TEST_F(MeasureWalk, TwoTappedCornersGiveTheWindowTheBlindIsFittedTo) {
  run(sv::test::pick_product(1, 0) + "move 0 1.5 0\nlook 0 1.3 2.5\nwait 3\ntap Canvas/ARMenu/ModePanel/SizeToggle\nwait 0.3\n");
  ASSERT_TRUE(ARController::Instance()->res);
  EXPECT_FALSE(node(kFitWindow)->active_self()) << "no frame on the back wall, yet Fit to window is offered";
  ASSERT_TRUE(node(kMeasure)->active_self()) << "Measure is not offered";

  // A tap before measuring, and one on the interface while measuring, are no corners.
  tap_wall(-0.5f, 0.9f);
  run(std::string("tap ") + kMeasureButton + "\nwait 0.1\n");
  EXPECT_EQ(text(kMeasureNote), "Tap one corner of the window");
  // One corner twice: no window.
  tap_wall(-0.5f, 0.9f);
  EXPECT_EQ(text(kMeasureNote), "Now tap the opposite corner");
  tap_wall(-0.5f, 0.95f);
  EXPECT_EQ(text(kMeasureNote), "Those corners are too close: tap one corner of the window");

  // A window 120 cm wide and 110 cm high, its corners tapped top right first.
  tap_wall(0.7f, 2.0f);
  tap_wall(-0.5f, 0.9f);
  run("wait 1.5");
  // Tapped points land within a screen pixel: a centimetre either way.
  int nw = 0, nh = 0;
  ASSERT_EQ(std::sscanf(text(kMeasureNote).c_str(), "Fitted to the window: %d x %d cm", &nw, &nh), 2) << text(kMeasureNote);
  EXPECT_NEAR(nw, 120, 1);
  EXPECT_NEAR(nh, 110, 1);
  int w = 0, h = 0;
  ASSERT_EQ(std::sscanf(text(kSize).c_str(), "%d x %d", &w, &h), 2) << text(kSize);
  EXPECT_NEAR(w, 120, 1);
  EXPECT_NEAR(h, 110, 1);
  Vec2 lo, hi;
  drawn(lo, hi);
  EXPECT_NEAR((lo.x + hi.x) / 2, 0.1f, 0.02f) << "not centred across the window";
  EXPECT_NEAR((lo.y + hi.y) / 2, 1.45f, 0.02f) << "not centred up the window";
  EXPECT_NEAR(hi.x - lo.x, 1.2f, 0.03f);

  // Measuring again and stopping leaves the size as it is.
  run(std::string("tap ") + kMeasureButton + "\nwait 0.1\n");
  tap_wall(-1.0f, 0.5f);
  run(std::string("tap ") + kMeasureButton + "\nwait 0.1\n");
  EXPECT_EQ(text(kMeasureNote), "");
  EXPECT_EQ(text("Canvas/ARMenu/SizePanel/MeasureWindow/MeasureButton/Label"), "Measure");
  int w2 = 0, h2 = 0;
  ASSERT_EQ(std::sscanf(text(kSize).c_str(), "%d x %d", &w2, &h2), 2) << text(kSize);
  EXPECT_EQ(w2, w);
  EXPECT_EQ(h2, h);
}

}  // namespace
}  // namespace sv::app
