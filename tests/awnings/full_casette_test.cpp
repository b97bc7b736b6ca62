// The full-cassette awning: its limit table and third arm, the arm-length step's arm set,
// front position and fabric, the label over the step range, the rear part's angle, and the
// instant close that opening undoes exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/awnings/awning_fixture.h"

namespace sv::app {

namespace {

using awningtest::CassetteAwning;

bool shown(const sv::Node* n) { return n->transform().local_scale() != sv::Vec3{0}; }

// The arm table reads the width the label shows (the item's 200..550 cm).
TEST(FullCasetteController, LimitSliderStepAndThirdArmByTheShownWidth) {
  float edge = (501.0f - 200) / 350;
  while (edge * 350 + 200 >= 501) edge = std::nextafter(edge, -1.0f);
  while (edge * 350 + 200 < 501) edge = std::nextafter(edge, 2.0f);
  struct Row {
    float raw, limit, step;
    bool three;
  };
  const std::vector<Row> rows = {
      {0, 150, 0, false},      // 200 cm
      {0.2f, 200, 1, false},   // 270 cm
      {0.8f, 300, 3, false},   // 480 cm
      {std::nextafter(edge, -1.0f), 300, 3, false},
      {edge, 300, 3, true},  // 501 cm
      {1, 300, 3, true},
  };
  CassetteAwning b;
  b.frames(2);
  for (const Row& r : rows) {
    SCOPED_TRACE("raw width " + std::to_string(r.raw));
    b.c->SetRAWWidth(r.raw);
    EXPECT_EQ(b.limitText->text, std::to_string(static_cast<int>(r.limit)) + " cm");
    EXPECT_FLOAT_EQ(b.height->max_value(), r.step);
    EXPECT_EQ(b.heightSlider->active_self(), r.step != 0);
    EXPECT_FLOAT_EQ(b.heightAdapter->height, r.limit / 300 * b.c->currentHeight);
    EXPECT_EQ(shown(b.threeArm), r.three);
  }
  EXPECT_EQ(b.threeArm->transform().local_scale(), (sv::Vec3{1, 1, 1.1f}));
  for (float w : {239.0f, 239.5f}) EXPECT_FLOAT_EQ(FullCasetteController::LimitForWidth(w), 150) << w;
  EXPECT_FLOAT_EQ(FullCasetteController::LimitForWidth(240), 200);
  EXPECT_FLOAT_EQ(FullCasetteController::LimitForWidth(339.9f), 250);
  EXPECT_FLOAT_EQ(FullCasetteController::GetSliderNumber(325), 0);
}

TEST(FullCasetteController, WidthStretchesTexturesAndFeedsTheFabricPicker) {
  CassetteAwning b;
  b.frames(2);
  b.c->SetRAWWidth(0.5f);
  EXPECT_FLOAT_EQ(b.box->get_blend_shape_weight(0), 50);
  EXPECT_FLOAT_EQ(b.textile->get_blend_shape_weight(0), 50);
  EXPECT_EQ(b.textile->drawn_material(0)->main_texture_scale(), (sv::Vec2{3.5f, 1}));
  EXPECT_EQ(b.colours->thirdMaterial.size(), 1u);
  EXPECT_EQ(b.colours->thirdMaterial[0].material, b.textile->drawn_material(0));
  EXPECT_EQ(b.sizeText->text, "375 x 150\ncm");
}

// The label's second number is the arm set's length, whatever the item's height range.
TEST(FullCasetteController, ArmStepSetsArmsFrontFabricAndTheLabelShowsTheArmLength) {
  CassetteAwning b(200, 350);
  b.frames(2);
  b.c->SetRAWWidth(1);
  b.height->set_value(2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b.armSets[i]->active_self(), i == 2) << i;
  EXPECT_EQ(b.front->transform().local_position(), (sv::Vec3{0, -0.3f, 2.5f}));
  EXPECT_FLOAT_EQ(b.textile->get_blend_shape_weight(1), 60);
  EXPECT_EQ(b.sizeText->text, "550 x 250\ncm");
  for (int step : {0, 1, 3}) {
    b.height->set_value(static_cast<float>(step));
    EXPECT_EQ(b.sizeText->text, "550 x " + std::to_string(150 + 50 * step) + "\ncm");
    EXPECT_EQ(b.c->projectionCm, 150 + 50 * step);
  }
}

TEST(FullCasetteController, CloseIsInstantAndOpenRestoresExactlyWhatWasThere) {
  CassetteAwning b;
  b.frames(2);
  b.c->SetRAWWidth(1);
  b.height->set_value(3);
  // A front and fabric not from the tables: opening must give back these, not a table row.
  b.front->transform().set_local_position({0.013f, -0.337f, 2.9871f});
  b.textile->set_blend_shape_weight(1, 97.3125f);
  b.closeButton->press();
  EXPECT_FLOAT_EQ(b.textile->get_blend_shape_weight(1), -94);
  EXPECT_EQ(b.front->transform().local_position(), (sv::Vec3{0, 0, 0.2f}));
  EXPECT_EQ(b.state(), "open=Sl close=Hi sliders=l");
  b.frames(30, 0.02f);
  EXPECT_EQ(b.state(), "open=Si close=Hi sliders=l");
  b.openButton->press();
  EXPECT_EQ(b.textile->get_blend_shape_weight(1), 97.3125f);
  EXPECT_EQ(b.front->transform().local_position(), (sv::Vec3{0.013f, -0.337f, 2.9871f}));
  b.frames(30, 0.02f);
  EXPECT_EQ(b.state(), "open=Hi close=Si sliders=i");
}

TEST(FullCasetteController, AngleTurnsTheRearPartClampedToItsRange) {
  CassetteAwning b;
  b.frames(1);
  EXPECT_TRUE(b.angle->angleUI->active_self());
  EXPECT_FALSE(b.angleSlider->whole_numbers());
  EXPECT_NEAR(b.back->transform().local_euler_angles().y, 5, 1e-3f);  // applied at start
  b.angleSlider->set_value(0.5f);
  EXPECT_NEAR(b.back->transform().local_euler_angles().y, 20, 1e-3f);
  b.f->OnAngleChanged(3);
  EXPECT_NEAR(b.back->transform().local_euler_angles().y, 35, 1e-3f);
}

TEST(FullCasetteController, DestroyedItLetsGoAndHidesTheAngleControl) {
  CassetteAwning b;
  b.frames(2);
  ASSERT_FALSE(b.heightSlider->active_self());  // a single arm length at raw width 0
  sv::destroy_immediate(*b.model);
  EXPECT_TRUE(b.heightSlider->active_self());  // the next product's plain slider
  EXPECT_FALSE(b.height->whole_numbers());
  EXPECT_FALSE(b.angle->angleUI->active_self());
  EXPECT_TRUE(b.c->OnRAWWidthSet.empty());
  EXPECT_TRUE(b.angle->OnAngleChanged.empty());
  EXPECT_TRUE(b.oc->OnOpenedEvent.empty());
  b.angleSlider->set_value(0.3f);
  b.c->SetRAWHeight(1);
}

TEST(FullCasetteController, AStepWithoutModelDataIsReportedAndLeavesTheFront) {
  CassetteAwning b;
  b.frames(2);
  const sv::Vec3 before = b.front->transform().local_position();
  b.f->SetRAWHeight(4);
  EXPECT_EQ(b.front->transform().local_position(), before);
  b.f->SetRAWHeight(-1);
  EXPECT_EQ(b.front->transform().local_position(), before);
}

}  // namespace

}  // namespace sv::app
