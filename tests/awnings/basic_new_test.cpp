// The arm awning: width stretch through the blend limiters, the arm-length limit by width
// with the arms shown, the height slider's step range, the arm set of a step, the angle
// steps, the front bar following the arm ends, the step and in/out states, and close/open.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/awnings/awning_fixture.h"

namespace sv::app {

namespace {

using awningtest::ArmAwning;

bool shown(const sv::Node* n) { return n->transform().local_scale() != sv::Vec3{0}; }

// The smallest raw width whose width in the awning's fixed range reaches `cm`.
float raw_reaching(float cm, float scale, float base) {
  float r = (cm - base) / scale;
  while (r * scale + base >= cm) r = std::nextafter(r, -1.0f);
  while (r * scale + base < cm) r = std::nextafter(r, 2.0f);
  return r;
}

// The arm table reads the width the label shows (the item's 200..600 cm): the limit steps to
// 200 cm arms at a shown 240 cm and the third arm comes at a shown 510 cm, as the table says.
TEST(BasicNew, LimitSliderStepAndArmsByTheShownWidth) {
  struct Row {
    float raw;
    const char* label;
    float limit;
    float step;
    bool three;
  };
  const float at240 = raw_reaching(240, 400, 200);
  const float at510 = raw_reaching(510, 400, 200);
  const std::vector<Row> rows = {
      {0, "200 cm", 150, 0, false},
      {std::nextafter(at240, -1.0f), "239 cm", 150, 0, false},
      {at240, "240 cm", 200, 1, false},
      {0.07f, "228 cm", 150, 0, false},  // the fixed range's 239 cm: still the short arm
      {0.4f, "360 cm", 300, 3, false},   // the fixed range's 508 cm: no third arm yet
      {0.5f, "400 cm", 350, 5, false},
      {std::nextafter(at510, -1.0f), "509 cm", 350, 5, false},
      {at510, "510 cm", 300, 3, true},
      {1, "600 cm", 350, 5, true},
  };
  ArmAwning b;
  b.frames(2);
  for (const Row& r : rows) {
    SCOPED_TRACE("raw width " + std::to_string(r.raw));
    b.c->SetRAWWidth(r.raw);
    EXPECT_EQ(b.sizeText->text, r.label);
    EXPECT_EQ(b.limitText->text, std::to_string(static_cast<int>(r.limit)) + " cm");
    EXPECT_FLOAT_EQ(b.height->max_value(), r.step);
    EXPECT_TRUE(b.height->whole_numbers());
    EXPECT_EQ(b.heightSlider->active_self(), r.step != 0);  // no choice of arm: no slider
    EXPECT_FLOAT_EQ(b.heightAdapter->height, r.limit / 350 * b.c->currentHeight);
    EXPECT_EQ(shown(b.threeArm), r.three);
    EXPECT_FALSE(shown(b.fourArms[0]));  // four arms start at 801 cm, beyond this item
    EXPECT_FALSE(shown(b.fourArms[1]));
  }
  b.c->SetRAWWidth(1);  // shown again as modelled
  EXPECT_EQ(b.threeArm->transform().local_scale(), (sv::Vec3{1, 1, 1.2f}));
}

TEST(BasicNew, LimitTableRowsMeetAndTheOpenBandKeepsTheShorterArm) {
  struct Row {
    float w, limit;
  };
  for (const Row& r : std::vector<Row>{{180, 150}, {238.9f, 150}, {239, 150}, {239.99f, 150}, {240, 200}, {276.9f, 200},
                                       {277, 250}, {340, 300}, {364, 350}, {509.9f, 350}, {510, 300}, {546, 325},
                                       {588, 350}, {1000, 350}, {100, 150}}) {
    EXPECT_FLOAT_EQ(BasicNew::LimitForWidth(r.w), r.limit) << r.w;
    EXPECT_GE(BasicNew::GetSliderNumber(r.limit), 0);
  }
  for (float v : {150.f, 200.f, 250.f, 300.f, 325.f, 350.f, 0.f, 275.f})
    EXPECT_FLOAT_EQ(BasicNew::GetSliderNumber(v),
                    v == 150 ? 0 : v == 200 ? 1 : v == 250 ? 2 : v == 300 ? 3 : v == 325 ? 4 : v == 350 ? 5 : 0);
}

TEST(BasicNew, WidthStretchesThePartsScalesTheFabricAndLabelsTheWidthOnly) {
  ArmAwning b;
  b.frames(2);
  EXPECT_EQ(b.sizeText->text, "200 cm");  // the slider routine's first width
  b.c->SetRAWWidth(0.5f);
  EXPECT_EQ(b.sizeText->text, "400 cm");
  EXPECT_FLOAT_EQ(b.cassette->get_blend_shape_weight(0), 50);
  EXPECT_FLOAT_EQ(b.valance->get_blend_shape_weight(0), 50);
  EXPECT_FLOAT_EQ(b.roller->get_blend_shape_weight(1), 50);
  // Fabric: row of step 0, width half way, plus the angle step's offset (1 at step 1).
  EXPECT_FLOAT_EQ(b.fabric->get_blend_shape_weight(0), 2.5f + 1);
  EXPECT_FLOAT_EQ(b.fabric->get_blend_shape_weight(2), 50);
  // Texture scale on each mesh's own instance; the bundle's material stays untouched.
  EXPECT_EQ(b.fabric->drawn_material(0)->main_texture_scale(), (sv::Vec2{4, 4}));
  EXPECT_EQ(b.valance->drawn_material(0)->main_texture_scale(), (sv::Vec2{4, 1}));
  EXPECT_EQ(b.fabricMaterial->main_texture_scale(), (sv::Vec2{1, 1}));
  // The fabric picks reach both instances, hooked up once.
  ASSERT_EQ(b.colours->thirdMaterial.size(), 2u);
  EXPECT_EQ(b.colours->thirdMaterial[0].material, b.fabric->drawn_material(0));
  EXPECT_EQ(b.colours->thirdMaterial[1].material, b.valance->drawn_material(0));
  EXPECT_EQ(b.colours->thirdMaterial[1].parameter, "_MainTex");
  b.c->SetRAWWidth(1.5f);
  EXPECT_EQ(b.colours->thirdMaterial.size(), 2u);
  EXPECT_EQ(b.fabric->drawn_material(0)->main_texture_scale(), (sv::Vec2{6, 4}));  // clamped at max
}

TEST(BasicNew, ArmStepSwapsTheArmSetAndTheFrontBarFollowsItsEnds) {
  ArmAwning b;
  b.frames(2);
  b.c->SetRAWWidth(0.5f);  // five steps offered
  for (int k : {0, 3, 5}) {
    SCOPED_TRACE(k);
    b.height->set_value(static_cast<float>(k));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(b.arms_shown(i), i == k);
    EXPECT_EQ(b.a->leftConnectPoint.get(), b.armSets[k]->child(0));
    b.frames(1);
    EXPECT_NEAR(b.front->transform().local_position().z, awningtest::projection(k) + 0.1f, 1e-5f);
    EXPECT_NEAR(b.front->transform().local_position().x, 0.05f, 1e-6f);
    EXPECT_FLOAT_EQ(b.front->transform().local_position().y, -0.3f);  // height kept
    EXPECT_FLOAT_EQ(b.fabric->get_blend_shape_weight(0), 10.0f * k + 2.5f + 1);
  }
  // A narrower awning takes the arm choice away: the slider clamps and the shortest set shows.
  b.c->SetRAWWidth(0);
  b.frames(2);
  EXPECT_FLOAT_EQ(b.height->value(), 0);
  EXPECT_TRUE(b.arms_shown(0));
  EXPECT_FALSE(b.arms_shown(5));
}

TEST(BasicNew, AngleStepsPoseJointsFrontAndFabric) {
  ArmAwning b;
  b.frames(2);
  EXPECT_TRUE(b.angle->angleUI->active_self());
  EXPECT_FLOAT_EQ(b.angleSlider->max_value(), 4);
  EXPECT_TRUE(b.angleSlider->whole_numbers());
  b.c->SetRAWWidth(0.5f);
  b.height->set_value(2);
  b.angleSlider->set_value(3);
  EXPECT_EQ(b.a->lastAngleIndex, 3);
  for (auto* j : b.joints) {
    EXPECT_NEAR(j->transform().local_euler_angles().y, 15, 1e-3f);
    EXPECT_NEAR(j->transform().local_euler_angles().x, 10, 1e-3f);
  }
  EXPECT_NEAR(b.roller->transform().local_euler_angles().y, 14, 1e-3f);  // 4 x 3 + step 2
  EXPECT_NEAR(b.frontMain->transform().local_euler_angles().y, 351, 1e-3f);
  EXPECT_EQ(b.frontMain->transform().local_position(), (sv::Vec3{0, -0.03f, 0}));
  EXPECT_NEAR(b.frontTextile->transform().local_euler_angles().x, 6, 1e-3f);
  EXPECT_FLOAT_EQ(b.fabric->get_blend_shape_weight(0), 20 + 2.5f + 3);
  b.c->SetRAWHeight(4);  // the fabric angle follows the arm step at the current angle
  EXPECT_NEAR(b.roller->transform().local_euler_angles().y, 16, 1e-3f);
}

TEST(BasicNew, CloseTakesAngleOneAndOpenRestoresTheStepAndTheFabric) {
  ArmAwning b;
  b.frames(2);
  b.c->SetRAWWidth(0.5f);
  b.height->set_value(2);
  b.angleSlider->set_value(3);
  const float open0 = b.fabric->get_blend_shape_weight(0);
  b.closeButton->press();
  EXPECT_EQ(b.a->lastAngleIndex, 1);
  EXPECT_EQ(b.a->lastAngleSaved, 3);
  EXPECT_NEAR(b.joints[0]->transform().local_euler_angles().y, 5, 1e-3f);
  EXPECT_EQ(b.state(), "open=Sl close=Hi sliders=l");
  // The fabric goes in with the arms, over the second they take to fold.
  b.frames(25, 0.02f);
  const float half = b.fabric->get_blend_shape_weight(0);
  EXPECT_LT(half, open0);
  EXPECT_GT(half, -90);
  b.frames(30, 0.02f);
  EXPECT_FLOAT_EQ(b.fabric->get_blend_shape_weight(0), -90);  // the closed shape
  EXPECT_EQ(b.state(), "open=Si close=Hi sliders=l");
  b.openButton->press();
  EXPECT_EQ(b.a->lastAngleIndex, 3);
  EXPECT_NEAR(b.joints[0]->transform().local_euler_angles().y, 15, 1e-3f);
  b.frames(55, 0.02f);
  EXPECT_FLOAT_EQ(b.fabric->get_blend_shape_weight(0), open0);
  EXPECT_EQ(b.state(), "open=Hi close=Si sliders=i");
}

// Closed, the awning's arms and front bar are folded away: a step command waits until it is
// open (it would swing the bare arms out), an angle chosen meanwhile is the one it opens to,
// and the angle control shows the step it went back to.
TEST(BasicNew, StepCommandsWaitUntilOpenAndTheAngleControlAgreesWithTheReturnedStep) {
  ArmAwning b;
  b.frames(2);
  b.c->SetRAWWidth(0.5f);
  b.angleSlider->set_value(3);
  b.closeButton->press();
  b.frames(30, 0.02f);
  ASSERT_TRUE(b.a->IsClosed());
  b.c->DownClick();
  b.c->InClick();
  b.frames(1);
  EXPECT_EQ(b.a->frame_number, 1) << "no step while closed";
  EXPECT_FALSE(b.a->inout);
  EXPECT_TRUE(b.animator->is_in_state("1out"));
  b.angleSlider->set_value(2);  // chosen while closed
  EXPECT_EQ(b.a->lastAngleIndex, 1) << "the folded pose stays";
  b.openButton->press();
  b.frames(1);
  EXPECT_EQ(b.a->lastAngleIndex, 2);
  EXPECT_FLOAT_EQ(b.angleSlider->value(), 2);
  EXPECT_NEAR(b.joints[0]->transform().local_euler_angles().y, 10, 1e-3f);
  // Opened, the commands given while closed are carried out in order.
  EXPECT_EQ(b.a->frame_number, 2);
  EXPECT_TRUE(b.a->inout);
}

TEST(BasicNew, StepAndInOutStatesStayInRange) {
  ArmAwning b;
  b.frames(2);
  EXPECT_TRUE(b.animator->is_in_state("1out"));
  b.c->UpClick();
  EXPECT_TRUE(b.animator->is_in_state("0out"));
  b.c->UpClick();  // at 0: stays
  EXPECT_EQ(b.a->frame_number, 0);
  EXPECT_TRUE(b.animator->is_in_state("0out"));
  for (int i = 0; i < 6; ++i) b.c->DownClick();
  EXPECT_EQ(b.a->frame_number, 4);
  EXPECT_TRUE(b.animator->is_in_state("4out"));
  b.c->InClick();
  b.frames(1);
  EXPECT_TRUE(b.a->inout);
  EXPECT_TRUE(b.animator->is_in_state("4in"));
  b.c->InClick();  // already in
  b.c->UpClick();
  EXPECT_TRUE(b.animator->is_in_state("3in"));
  b.c->OutClick();
  b.frames(1);
  EXPECT_FALSE(b.a->inout);
  EXPECT_TRUE(b.animator->is_in_state("3out"));
}

TEST(BasicNew, DestroyedItDropsEverySubscriptionAndHidesTheAngleControl) {
  ArmAwning b;
  b.frames(2);
  EXPECT_EQ(b.c->OnRAWWidthSet.size(), 1u);
  b.a->set_enabled(false);
  EXPECT_TRUE(b.width->interactable);
  b.a->set_enabled(true);
  sv::destroy_immediate(*b.model);
  EXPECT_FALSE(b.angle->angleUI->active_self());
  EXPECT_TRUE(b.c->OnRAWWidthSet.empty());
  EXPECT_TRUE(b.c->OnUpClicked.empty());
  EXPECT_TRUE(b.oc->OnClosedEvent.empty());
  EXPECT_TRUE(b.angle->OnAngleChanged.empty());
  b.c->SetRAWWidth(0.5f);
  b.frames(2);
}

TEST(BasicNew, AnAngleStepTheModelLacksIsReportedAndChangesNothing) {
  ArmAwning b;
  b.frames(2);
  b.a->OnAngleChanged(7);
  EXPECT_EQ(b.a->lastAngleIndex, 1);
  b.a->SetRAWHeight(9);  // no arm set 9
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(b.arms_shown(i));
  b.frames(1);
}

}  // namespace

}  // namespace sv::app

namespace sv::app {
namespace {

TEST(BasicNew, TheNextProductGetsThePlainHeightSliderBack) {
  awningtest::ArmAwning b;
  b.frames(2);  // raw width 0: one arm length, so the height slider is hidden
  ASSERT_FALSE(b.heightSlider->active_self());
  sv::destroy_immediate(*b.model);
  EXPECT_TRUE(b.heightSlider->active_self());
  EXPECT_FALSE(b.height->whole_numbers());
  EXPECT_FLOAT_EQ(b.height->max_value(), 1);
}

}  // namespace
}  // namespace sv::app
