// The textile screen as the app shows it, measured from its drawn vertices: a partly rolled
// module is lit as the others, the sill stays whole and its floor stop on the middle at
// every width, and closing takes the bottom bar up into the cassette with the fabric.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/shutters/SetSize.h"
#include "app/workspace/ARController.h"
#include "engine/core/node.h"
#include "engine/render/renderer.h"
#include "tests/e2e/pick_product.h"
#include "tests/e2e/workspace_fixture.h"

namespace sv::app {

namespace {

class TextileScreen : public sv::test::WorkspaceFixture {
 protected:
  TextileScreen() : WorkspaceFixture("textile screen") {}
  void SetUp() override {
    WorkspaceFixture::SetUp();
    if (HasFatalFailure()) return;
    run(sv::test::pick_product(0, 4) + "look 0 1.2 2.5\nwait 3\ntap Canvas/ARMenu/ModePanel/SizeToggle\nwait 0.3\n");
    product_ = ARController::Instance() ? ARController::Instance()->res.get() : nullptr;
    ASSERT_NE(product_, nullptr);
    size_ = product_->get_component<SetSize>();
    ASSERT_NE(size_, nullptr);
  }
  void size(float width, float height) {
    run("slide Canvas/ARMenu/SizePanel/WidthSlider/Slider " + std::to_string(width) +
        "\nslide Canvas/ARMenu/SizePanel/HeightSlider/Slider " + std::to_string(height) + "\nwait 0.3\n");
  }
  // In the product's space: x along the width, y up, z out of the wall.
  sv::Vec3 local(sv::Vec3 world) const { return product_->transform().inverse_transform_point(world); }
  std::vector<sv::Vec3> frame_vertices() const {
    const sv::Node* frame = product_->find("Frame");
    EXPECT_NE(frame, nullptr);
    std::vector<sv::Vec3> out;
    if (!frame) return out;
    const auto* r = frame->get_component<sv::BlendShapeRenderer>();
    const sv::Mat4 m = frame->transform().local_to_world();
    for (const sv::Vec3& p : r->deformed().positions) out.push_back(local(sv::transform_point(m, p)));
    return out;
  }

  sv::Node* product_ = nullptr;
  SetSize* size_ = nullptr;
};

// Every module faces the room with the same normals, whether whole or partly rolled out.
TEST_F(TextileScreen, APartlyRolledModuleIsLitAsTheWholeOnes) {
  for (float height : {0.3f, 0.5f, 0.8f}) {
    size(1, height);
    ASSERT_GE(size_->textilList.size(), 2u);
    const auto* whole = size_->textilList.front()->get_component<sv::BlendShapeRenderer>();
    const auto* last = size_->textilList.back()->get_component<sv::BlendShapeRenderer>();
    ASSERT_TRUE(whole && last);
    ASSERT_GT(last->get_blend_shape_weight(1), 1) << "the last module is not partly rolled at height " << height;
    const auto& a = whole->deformed().normals;
    const auto& b = last->deformed().normals;
    ASSERT_EQ(a.size(), b.size());
    float worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, glm::length(glm::normalize(a[i]) - glm::normalize(b[i])));
    EXPECT_LT(worst, 1e-3f) << "height " << height;
  }
}

TEST_F(TextileScreen, TheSillStaysWholeAndItsFloorStopOnTheMiddleAtEveryWidth) {
  for (float width : {0.0f, 0.5f, 1.0f}) {
    size(width, 0.5f);
    auto v = frame_vertices();
    ASSERT_FALSE(v.empty());
    const float floor = std::min_element(v.begin(), v.end(), [](auto& a, auto& b) { return a.y < b.y; })->y;
    // The sill's halves meet on the middle line: each has its inner end there.
    float left = -1e9f, right = 1e9f;
    for (auto& p : v)
      if (p.y < floor + 0.02f) {
        // (A vertex on the middle line counts for both halves.)
        if (p.x <= 1e-4f) left = std::max(left, p.x);
        if (p.x >= -1e-4f) right = std::min(right, p.x);
      }
    EXPECT_LT(right - left, 0.005f) << "the sill parts by " << right - left << " m at width " << width;
    const sv::Node* stop = product_->find("Frame/FloorStop");
    ASSERT_NE(stop, nullptr);
    EXPECT_NEAR(local(stop->transform().position()).x, 0, 0.005f) << "width " << width;
  }
}

TEST_F(TextileScreen, ClosingTakesTheBottomBarUpWithTheFabricAndOpeningBringsItBack) {
  size(0.5f, 1);
  const sv::Node* leg = product_->find("Leg");
  ASSERT_NE(leg, nullptr);
  const float down = local(leg->transform().position()).y;
  auto foot = [&] { return local(size_->textilList.back()->child(1)->transform().position()).y; };
  const float gap = down - foot();
  run("tap Canvas/ARMenu/AnimPanel/CloseButton\nwait 2.5\n");
  const float rolling = local(leg->transform().position()).y;
  EXPECT_GT(rolling, down + 0.5f) << "the bar stayed on the sill while the fabric rolled up";
  EXPECT_NEAR(rolling - foot(), gap, 0.01f) << "the bar left the fabric's foot";
  run("wait " + std::to_string(size_->textilList.size() + 1) + "\n");
  // Rolled in, the bar sits under the cassette (the top of the rails).
  EXPECT_GT(local(leg->transform().position()).y, -0.2f);
  run("tap Canvas/ARMenu/AnimPanel/OpenButton\nwait " + std::to_string(size_->textilList.size() + 1) + "\n");
  EXPECT_NEAR(local(leg->transform().position()).y, down, 0.005f);
}

}  // namespace

}  // namespace sv::app
