// BlendLimiters: linear and table-driven widths, the closed shape, and a size change made
// while closed taking effect after opening.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/animation/BlendLimiters.h"
#include "engine/core/log.h"
#include "engine/render/renderer.h"
#include "tests/animation/open_close_fixture.h"

namespace sv::app {

namespace {

using sv::app::BlendLimiters;

// A triangle with three blend shapes, which the tests read by index: "width" is 0, "angle" is 1
// and "drop" is 2. The deltas have one entry per vertex.
std::shared_ptr<sv::Mesh> three_shape_mesh() {
  auto mesh = std::make_shared<sv::Mesh>();
  mesh->set_positions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  mesh->set_indices({0, 1, 2});
  for (const char* n : {"width", "angle", "drop"}) {
    sv::BlendShape s;
    s.name = n;
    s.delta_positions.assign(3, sv::Vec3(0.01f));
    EXPECT_TRUE(mesh->add_blend_shape(s).ok());
  }
  return mesh;
}

// One scenario: the calls to make, then the weights of the three shapes and the firstBlendHeight
// they must lead to.
struct Case {
  const char* name;
  std::function<void(BlendLimiters&)> run;
  float w0, w1, w2;
  float firstBlendHeight;
};

TEST(BlendLimiters, TurnsWidthFractionsIntoWeights) {
  // A row of data gives the start and end weights for shapes 0 and 2. Width(0.5, 2, 10) on step 2
  // gives (20 + 60) / 2 + 10 = 50 and (40 + 80) / 2 = 60, and firstBlendHeight is the first value
  // without the offset, 40. Closing reads the last row at the same fraction, hence -90 and -75. In
  // the case applied after opening, fraction 0.2 and offset 5 on step 1 give 10 + 4 + 5 = 19 and
  // 20 + 6 = 26.
  const std::vector<Case> table = {
      {"Width(0.5, 2, 10): the row's midpoint plus the offset on shape 0",
       [](BlendLimiters& b) { b.Width(0.5f, 2, 10); }, 50, 0, 60, 40},
      {"Width clamps the fraction to the row's `to`", [](BlendLimiters& b) { b.Width(1.7f, 1, 0); }, 30, 0, 50, 30},
      {"... and to the row's `from` below 0", [](BlendLimiters& b) { b.Width(-2, 1, 0); }, 10, 0, 20, 10},
      {"SetBlending extrapolates past max, unclamped", [](BlendLimiters& b) { b.SetBlending(1.7f); }, 95, 0, 0, 0},
      {"SetBlendingByIndex on shape 1", [](BlendLimiters& b) { b.SetBlendingByIndex(1, 0.5f); }, 0, 23, 0, 0},
      {"Height re-applies the remembered width and offset for another step",
       [](BlendLimiters& b) {
         b.Width(0.5f, 2, 10);
         b.Height(1);
       },
       30, 0, 35, 20},
      {"CloseAnim: the last row's shape; firstBlendHeight keeps the open value",
       [](BlendLimiters& b) {
         b.Width(0.5f, 2, 10);
         b.CloseAnim();
       },
       -90, 0, -75, 40},
      {"OpenAnim right after CloseAnim: the open weights, without the offset",
       [](BlendLimiters& b) {
         b.Width(0.5f, 2, 10);
         b.CloseAnim();
         b.OpenAnim();
       },
       40, 0, 60, 40},
      {"a size change while closed moves nothing...",
       [](BlendLimiters& b) {
         b.Width(0.5f, 2, 0);
         b.CloseAnim();
         b.Width(0.2f, 1, 5);
         b.Height(2);
       },
       -90, 0, -75, 40},
      {"... and is applied by the next Height after opening",
       [](BlendLimiters& b) {
         b.Width(0.5f, 2, 0);
         b.CloseAnim();
         b.Width(0.2f, 1, 5);
         b.OpenAnim();
         b.Height(1);
       },
       19, 0, 26, 14},
      {"a step the table does not hold leaves the weights (and is reported)",
       [](BlendLimiters& b) {
         b.Width(0.5f, 2, 0);
         b.Width(0.9f, 7, 0);
         b.Width(0.9f, -1, 0);
       },
       40, 0, 60, 40},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    // A new panel for every row, so no remembered width, offset or closed state carries over.
    animtest::Panel p;
    sv::LogCapture log;
    sv::Node& n = p.scene.create_node("Fabric");
    auto& r = n.add_component<sv::BlendShapeRenderer>();
    r.set_shared_mesh(three_shape_mesh());
    auto& b = n.add_component<BlendLimiters>();
    // A span of 60 from -7: SetBlending(1.7) gives -7 + 102 = 95, and 0.5 gives 23.
    b.min = -7;
    b.max = 53;
    // The last row is the closed shape, so rows have to keep their order, and a step number is an
    // index into this list.
    b.data = {{"step 0", {0, 0}, {1, 1}},
              {"step 1", {10, 20}, {30, 50}},
              {"step 2", {20, 40}, {60, 80}},
              {"closed", {-100, -80}, {-80, -70}}};
    // One frame lets the component start; the next line checks that it holds the renderer on its
    // own node before the scenario runs.
    p.frames(1);
    EXPECT_EQ(b.skinnedMeshRenderer.get(), &r);
    c.run(b);
    // Weights may still be moving during a fold, so they are read only after it has had time to
    // end.
    p.run_for(BlendLimiters::kFoldSeconds + 0.1, 0.02f);  // a fold to or from the closed shape is over
    EXPECT_FLOAT_EQ(r.get_blend_shape_weight(0), c.w0);
    EXPECT_FLOAT_EQ(r.get_blend_shape_weight(1), c.w1);
    EXPECT_FLOAT_EQ(r.get_blend_shape_weight(2), c.w2);
    EXPECT_FLOAT_EQ(b.firstBlendHeight, c.firstBlendHeight);
  }
}

TEST(BlendLimiters, ClosingLocksTheResizeSlidersAndOpeningReleasesThem) {
  animtest::Panel p;
  sv::Node& n = p.scene.create_node("Fabric");
  n.add_component<sv::BlendShapeRenderer>().set_shared_mesh(three_shape_mesh());
  auto& b = n.add_component<BlendLimiters>();
  b.data = {{"open", {0, 0}, {10, 10}}, {"closed", {-50, -50}, {-50, -50}}};
  // No frames run in this test: the flag and the sliders have to change within the call itself,
  // not when the fold ends.
  b.CloseAnim();
  EXPECT_TRUE(b.Closed);
  EXPECT_FALSE(p.width->interactable);
  EXPECT_FALSE(p.height->interactable);
  b.OpenAnim();
  EXPECT_FALSE(b.Closed);
  EXPECT_TRUE(p.width->interactable);
  EXPECT_TRUE(p.height->interactable);
}

TEST(BlendLimiters, ScaleModeStretchesTheNodeWithinTheRange) {
  animtest::Panel p;
  sv::Node& n = p.scene.create_node("Arm");
  auto& b = n.add_component<BlendLimiters>();
  // This node has no renderer; in this mode the fraction sets the y scale instead of a weight.
  b.useScale = true;
  b.min = 1;
  b.max = 3;
  // 1 + 0.25 * (3 - 1) = 1.5, with x and z left at 1.
  b.SetBlending(0.25f);
  EXPECT_EQ(n.transform().local_scale(), sv::Vec3(1, 1.5f, 1));
  b.SetBlending(4);  // clamped in scale mode
  EXPECT_EQ(n.transform().local_scale(), sv::Vec3(1, 3, 1));
}

}  // namespace

}  // namespace sv::app
