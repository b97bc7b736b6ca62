// The two awning models as the app shows them, measured from their drawn vertices: the arm
// awning's fabric meets its front bar at every size, arm set, angle and step, and while it
// closes; both awnings' arms take the frame colour; the full-cassette awning's valance takes
// the fabric pick and keeps its stripes at the largest width, and no arm shows through the
// fabric.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/awnings/BasicNew.h"
#include "app/awnings/FullCasetteController.h"
#include "app/workspace/ARController.h"
#include "engine/core/node.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"
#include "tests/e2e/pick_product.h"
#include "tests/e2e/workspace_fixture.h"

namespace sv::app {

namespace {

constexpr const char* kSteps = "Canvas/ARMenu/StepPanel/Buttons";

// Every drawn vertex below `root` (active nodes, enabled renderers) in world space.
void each_vertex(const sv::Node& root, const std::function<void(const sv::Renderer&, sv::Vec3)>& f) {
  std::function<void(const sv::Node&)> walk = [&](const sv::Node& n) {
    if (!n.active_in_hierarchy()) return;
    const sv::Mat4 m = n.transform().local_to_world();
    if (auto* b = n.get_component<sv::BlendShapeRenderer>(); b && b->visible()) {
      for (const sv::Vec3& p : b->deformed().positions) f(*b, sv::transform_point(m, p));
    } else if (auto* r = n.get_component<sv::MeshRenderer>(); r && r->visible() && r->mesh()) {
      for (const sv::Vec3& p : r->mesh()->positions()) f(*r, sv::transform_point(m, p));
    }
    for (const sv::Node* c : n.children()) walk(*c);
  };
  walk(root);
}

class AwningModels : public sv::test::WorkspaceFixture {
 protected:
  AwningModels() : WorkspaceFixture("awning models") {}
  void pick(int index) {
    run(sv::test::pick_product(2, index) + "look 0 2.5 2.5\nwait 3\ntap Canvas/ARMenu/ModePanel/SizeToggle\nwait 0.3\n");
  }
  sv::Node& product() {
    sv::Node* n = ARController::Instance() ? ARController::Instance()->res.get() : nullptr;
    EXPECT_NE(n, nullptr);
    return *n;
  }
  // In the product's own space: +z out of the wall, +y up, x along the width.
  sv::Vec3 local(sv::Vec3 world) { return product().transform().inverse_transform_point(world); }
  void paint_frame_and_fabric() {
    run("tap Canvas/ARMenu/ModePanel/ColorToggle\nwait 1\ntap Canvas/ARMenu/ColorMenu/FrameColorButton\nwait 0.3\n"
        "tap Canvas/ARMenu/ColorSheets/RalPopup/Viewport/Rows/Row7/RAL7016\nwait 0.3\n"
        "tap Canvas/ARMenu/ColorMenu/TextureMenuButton\nwait 0.3\n"
        "tap Canvas/ARMenu/ColorSheets/TexturePopup/AllTextures/Viewport/Collections/Stripes/Stripe_GreenBeige\n"
        "wait 0.3\ntap Canvas/ARMenu/ModePanel/SizeToggle\nwait 0.3\n");
  }
  // The middle of the fabric's far edge (the vertices farthest out of the wall), in the
  // product's space.
  sv::Vec3 fabric_end(const sv::Node& fabric) {
    std::vector<sv::Vec3> v;
    each_vertex(fabric, [&](const sv::Renderer&, sv::Vec3 p) { v.push_back(local(p)); });
    EXPECT_FALSE(v.empty());
    float out = -1e9f;
    for (auto& p : v) out = std::max(out, p.z);
    sv::Vec3 sum{0};
    int n = 0;
    for (auto& p : v)
      if (p.z > out - 0.005f) sum += p, ++n;
    return n ? sum / static_cast<float>(n) : sv::Vec3{0};
  }
};

TEST_F(AwningModels, TheArmAwningsFabricMeetsItsFrontBarAtEverySizeArmSetAngleAndStep) {
  pick(0);
  BasicNew* a = product().get_component<BasicNew>();
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(a->front && !a->toSetSpecials.empty() && a->toSetSpecials[0]);
  const sv::Node& fabric = a->toSetSpecials[0]->node();
  auto gap = [&] { return glm::distance(fabric_end(fabric), local(a->front->transform().position())); };
  struct Case {
    float width;
    int arms;
  };
  // The widest arm set each width allows, and the shortest.
  // (At 200 cm the shortest set is the only one: the height slider is hidden.)
  for (Case c : {Case{0, 0}, Case{0.3f, 2}, Case{1, 0}, Case{1, 5}}) {
    run("slide Canvas/ARMenu/SizePanel/WidthSlider/Slider " + std::to_string(c.width) + "\nwait 0.2\n");
    if (c.width > 0) run("slide Canvas/ARMenu/SizePanel/HeightSlider/Slider " + std::to_string(c.arms) + "\nwait 0.2\n");
    ASSERT_EQ(a->Step(), c.arms) << "width " << c.width;
    for (int angle = 1; angle <= 4; ++angle) {
      run("slide Canvas/ARMenu/SizePanel/AngleUI/Slider " + std::to_string(angle) + "\nwait 0.2\n");
      // The bar is 10 cm high: the fabric ends on it, a little above its middle.
      EXPECT_LT(gap(), 0.05f) << "width " << c.width << ", arm set " << c.arms << ", angle " << angle;
    }
    run("slide Canvas/ARMenu/SizePanel/AngleUI/Slider 1\nwait 0.2\n");
    for (const char* button : {"UpButton", "DownButton", "DownButton", "DownButton", "DownButton"}) {
      run("tap " + std::string(kSteps) + "/" + button + "\nwait 0.1\n");
      EXPECT_LT(gap(), 0.05f) << "width " << c.width << ", arm set " << c.arms << ", step " << a->frame_number;
    }
    for (int i = 0; i < 3; ++i) run("tap " + std::string(kSteps) + "/UpButton\nwait 0.1\n");
  }

  // Closing: the fabric furls as the arms fold, it does not vanish before them.
  run("tap Canvas/ARMenu/AnimPanel/CloseButton\nwait 0.4\n");
  const float half_way = glm::distance(local(a->front->transform().position()), local(fabric.transform().position()));
  EXPECT_GT(half_way, 1.0f) << "the arms are still on their way in";
  EXPECT_LT(gap(), 0.25f) << "closing, the fabric left the front bar";
  run("wait 1.5\n");
  EXPECT_LT(gap(), 0.15f) << "closed";
  EXPECT_LT(local(a->front->transform().position()).z, 0.4f) << "closed, the front bar is back at the cassette";
}

class AwningArms : public AwningModels, public ::testing::WithParamInterface<int> {};

// Both awnings: a frame colour reaches every arm, as it does the cassette.
TEST_P(AwningArms, TakeTheFrameColour) {
  {
    pick(GetParam());
    paint_frame_and_fabric();
    sv::Node* cassette = product().find("Cassette");
    ASSERT_NE(cassette, nullptr);
    const sv::Color frame = cassette->get_component<sv::Renderer>()->drawn_material(0)->color();
    std::vector<const sv::Node*> arms;
    if (auto* a = product().get_component<BasicNew>())
      for (auto& set : a->armData)
        for (auto& n : set.arms) arms.push_back(n.get());
    if (auto* f = product().get_component<FullCasetteController>())
      for (auto& set : f->armData)
        for (auto& n : set.arms) arms.push_back(n.get());
    int seen = 0;
    for (const sv::Node* arm : arms) {
      ASSERT_NE(arm, nullptr);
      each_vertex(*arm, [&](const sv::Renderer& r, sv::Vec3) {
        ++seen;
        EXPECT_EQ(r.drawn_material(0)->color(), frame) << r.node().path();
      });
    }
    EXPECT_GT(seen, 0) << "no arm drawn";
  }
}
INSTANTIATE_TEST_SUITE_P(BothAwnings, AwningArms, ::testing::Values(0, 1),
                         [](const auto& i) { return i.param == 0 ? "ArmAwning" : "CassetteAwning"; });

TEST_F(AwningModels, TheCassetteValanceTakesTheFabricAndKeepsItsStripesAndNoArmShowsThroughTheFabric) {
  pick(1);
  auto* f = product().get_component<FullCasetteController>();
  ASSERT_NE(f, nullptr);
  run("slide Canvas/ARMenu/SizePanel/WidthSlider/Slider 1\nslide Canvas/ARMenu/SizePanel/HeightSlider/Slider 3\nwait 0.2\n");
  sv::Node* valance = product().find("Front/FrontValance");
  ASSERT_TRUE(valance && f->textile);
  const auto own = valance->get_component<sv::Renderer>()->drawn_material(0)->main_texture();
  paint_frame_and_fabric();
  auto hem = valance->get_component<sv::Renderer>()->drawn_material(0);
  auto cloth = f->textile->drawn_material(0);
  EXPECT_NE(cloth->main_texture(), own) << "the pick did not reach the fabric";
  EXPECT_EQ(hem->main_texture(), cloth->main_texture()) << "the valance kept the model's own fabric";
  // The width stretches both by 2.75 at 550 cm: their textures repeat as much more.
  EXPECT_FLOAT_EQ(hem->main_texture_scale().x, cloth->main_texture_scale().x);
  EXPECT_FLOAT_EQ(hem->main_texture_scale().x, 2.75f);

  // Every arm vertex out of the cassette lies under the fabric (its sheet is one slope).
  std::vector<sv::Vec3> sheet;
  each_vertex(f->textile->node(), [&](const sv::Renderer&, sv::Vec3 p) { sheet.push_back(local(p)); });
  ASSERT_GE(sheet.size(), 3u);
  auto lo = *std::min_element(sheet.begin(), sheet.end(), [](auto& a, auto& b) { return a.z < b.z; });
  auto hi = *std::max_element(sheet.begin(), sheet.end(), [](auto& a, auto& b) { return a.z < b.z; });
  const float slope = (hi.y - lo.y) / (hi.z - lo.z);
  auto sheet_y = [&](float z) { return lo.y + slope * (z - lo.z); };
  int out = 0;
  for (auto& set : f->armData)
    for (auto& arm : set.arms)
      if (arm)
        each_vertex(*arm, [&](const sv::Renderer& r, sv::Vec3 w) {
          const sv::Vec3 p = local(w);
          // In the cassette, or in the front bar (7 cm deep) where both end.
          if (p.z < lo.z || p.z > hi.z - 0.035f) return;
          ++out;
          EXPECT_LT(p.y, sheet_y(p.z)) << r.node().path() << " shows through the fabric " << p.z << " m out";
        });
  EXPECT_GT(out, 0);
}

}  // namespace

}  // namespace sv::app
