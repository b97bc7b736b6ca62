// The pergola: lamella modules by depth in single precision, legs by width and depth, the
// angle control on frame and legs, turning on the floor and stepping through the wall
// variants with the turn buttons, and the lamellae turning open and shut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/awnings/awning_fixture.h"

namespace sv::app {

namespace {

using awningtest::Pergola;

float angle_between(sv::Quat a, sv::Quat b) { return glm::degrees(glm::angle(a * glm::inverse(b))); }

TEST(CaldoreviaController, ModuleCountsInSinglePrecision) {
  struct Row {
    int minH, maxH;
    float raw;  // after start
    float a;
    std::size_t atStart, afterHeight;
  };
  // 180: q 9, r 9.9 -> 9 appended (10), 9.9 > 6.3 -> 10. 189: r a few millionths, not 0 ->
  // 10 appended (11), SetPrefabs 10. 195: r 6.0 -> 10. 195.5: r 6.5 -> 11.
  for (const Row& r : std::vector<Row>{{200, 300, 0, 180, 10, 10},
                                       {209, 300, 0, 189, 11, 10},
                                       {215, 300, 0, 195, 11, 10},
                                       {215, 216, 0.5f, 195.5f, 11, 11}}) {
    SCOPED_TRACE("a = " + std::to_string(r.a));
    Pergola b(r.minH, r.maxH);
    b.frames(1);
    EXPECT_EQ(b.modules(), r.atStart);
    b.p->SetRAWHeight(r.raw);
    EXPECT_EQ(b.modules(), r.afterHeight);
  }
}

TEST(CaldoreviaController, ModulesChainAndTakeTheWidth) {
  Pergola b(200, 300);
  b.frames(1);
  b.c->SetRAWWidth(0.25f);
  for (std::size_t i = 0; i < b.modules(); ++i) {
    EXPECT_NEAR(b.p->objectList[i]->transform().local_position().z, 0.189f * static_cast<float>(i), 1e-5f) << i;
    EXPECT_FLOAT_EQ(b.lamella(i)->get_component<sv::BlendShapeRenderer>()->get_blend_shape_weight(0), 25) << i;
  }
  EXPECT_FLOAT_EQ(b.frame->get_blend_shape_weight(0), 25);
  EXPECT_EQ(b.sizeText->text, "400 x 200\ncm");
}

TEST(CaldoreviaController, LegsFollowWidthAndDepthClamped) {
  Pergola b;
  b.frames(1);
  b.c->SetRAWWidth(0.5f);
  b.c->SetRAWHeight(0.5f);
  EXPECT_FLOAT_EQ(b.legs[2]->transform().local_position().x, 2.5f);
  EXPECT_FLOAT_EQ(b.legs[2]->transform().local_position().y, 0.2f + 1.5f);
  EXPECT_FLOAT_EQ(b.legs[3]->transform().local_position().z, 3.0f);  // kept
  EXPECT_FLOAT_EQ(b.sides->get_blend_shape_weight(0), 50);
  b.c->SetRAWWidth(2);
  EXPECT_FLOAT_EQ(b.legs[0]->transform().local_position().x, -3.5f);
}

TEST(CaldoreviaController, AngleControlMovesTheFrameAndShapesTheLegs) {
  Pergola b;
  b.frames(1);
  EXPECT_TRUE(b.angle->angleUI->active_self());
  EXPECT_FLOAT_EQ(b.angleSlider->value(), 10);
  EXPECT_FLOAT_EQ(b.angleSlider->max_value(), 30);
  b.p->OnAngleChanged(0);
  EXPECT_FLOAT_EQ(b.frame->transform().local_position().z, 0.1f);
  EXPECT_FLOAT_EQ(b.legs[0]->get_component<sv::BlendShapeRenderer>()->get_blend_shape_weight(0), 0);
  b.angleSlider->set_value(15);
  EXPECT_FLOAT_EQ(b.frame->transform().local_position().z, 0.25f);
  b.p->OnAngleChanged(99);  // beyond max: clamped
  EXPECT_FLOAT_EQ(b.frame->transform().local_position().z, 0.4f);
  EXPECT_FLOAT_EQ(b.legs[3]->get_component<sv::BlendShapeRenderer>()->get_blend_shape_weight(0), 100);
}

TEST(CaldoreviaController, OnTheFloorAHeldButtonTurnsTheBody) {
  Pergola b;
  b.planeHit->alignement = sv::PlaneAlignment::horizontal_up;
  b.frames(1);
  EXPECT_TRUE(b.right->node().active_self());
  EXPECT_TRUE(b.left->node().active_self());
  const sv::Quat start = b.body->transform().local_rotation();
  b.right->OnPointerDownEvent.raise();
  b.frames(100);
  b.right->OnPointerUpEvent.raise();
  b.frames(10);
  EXPECT_NEAR(angle_between(b.body->transform().local_rotation(), start), 40, 1e-2f);
  EXPECT_NEAR(b.body->transform().local_euler_angles().y, 320, 1e-2f);  // right turns clockwise
  b.left->OnPointerDownEvent.raise();
  b.right->OnPointerDownEvent.raise();  // both held: they cancel
  b.frames(20);
  EXPECT_NEAR(b.body->transform().local_euler_angles().y, 320, 1e-2f);
  for (auto* l : b.legs) EXPECT_TRUE(l->active_self());
}

TEST(CaldoreviaController, OnAWallTheButtonsStepThroughTheVariantsBothWays) {
  Pergola b;
  b.planeHit->alignement = sv::PlaneAlignment::vertical;
  b.frames(1);
  auto press = [&](sv::app::RotateObject* btn) {
    btn->OnPointerDownEvent.raise();
    b.frames(3);  // held for a few frames: still one variant
    btn->OnPointerUpEvent.raise();
    b.frames(1);
  };
  std::vector<int> seen;
  for (int i = 0; i < 3; ++i) {
    press(b.right);
    seen.push_back(b.p->currentOffsetIndex);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 0}));
  press(b.left);
  EXPECT_EQ(b.p->currentOffsetIndex, 2);
  EXPECT_NEAR(b.body->transform().local_euler_angles().y, 270, 1e-3f);
  // A step puts the body where the variant stands at the current width (raw 0 here).
  EXPECT_EQ(b.body->transform().local_position(), (sv::Vec3{1, 0, 0}));
  std::vector<bool> legs;
  for (auto* l : b.legs) legs.push_back(l->active_self());
  EXPECT_EQ(legs, (std::vector<bool>{true, false, true, false}));
  // On the wall the width also places the body by the variant's range.
  b.c->SetRAWWidth(0.5f);
  EXPECT_EQ(b.body->transform().local_position(), (sv::Vec3{1.5f, 0, 0}));
  // Stepping away and back on a widened pergola keeps it placed for its width, not for the
  // modelled one (which would leave it half its extra width inside the wall).
  press(b.right);
  EXPECT_EQ(b.body->transform().local_position(), (sv::Vec3{0, 0, 0}));
  press(b.left);
  EXPECT_EQ(b.body->transform().local_position(), (sv::Vec3{1.5f, 0, 0}));
}

TEST(CaldoreviaController, LamellaeTurnOpenAndShutOverASecond) {
  Pergola b;
  b.frames(1);
  b.closeButton->press();
  b.frames(60, 0.02f);
  for (std::size_t i = 0; i < b.modules(); ++i)
    EXPECT_LT(angle_between(b.lamella(i)->transform().local_rotation(), sv::Quat{1, 0, 0, 0}), 1e-3f) << i;
  b.frames(30, 0.02f);
  EXPECT_EQ(b.state(), "open=Si close=Hi sliders=l");
  b.openButton->press();
  b.frames(25, 0.02f);  // half way
  EXPECT_NEAR(angle_between(b.lamella(0)->transform().local_rotation(), sv::Quat{1, 0, 0, 0}), 25.5f, 1.1f);
  b.frames(35, 0.02f);
  for (std::size_t i = 0; i < b.modules(); ++i)
    EXPECT_LT(angle_between(b.lamella(i)->transform().local_rotation(), sv::quat_from_euler({-51, 0, 0})), 1e-3f) << i;
}

TEST(CaldoreviaController, DestroyedItHidesTheTurnButtonsAndTheAngleControl) {
  Pergola b;
  b.frames(1);
  sv::destroy_immediate(*b.model);
  EXPECT_FALSE(b.right->node().active_self());
  EXPECT_FALSE(b.left->node().active_self());
  EXPECT_FALSE(b.angle->angleUI->active_self());
  EXPECT_TRUE(b.right->OnPointerDownEvent.empty());
  EXPECT_TRUE(b.left->OnPointerUpEvent.empty());
  EXPECT_TRUE(b.angle->OnAngleChanged.empty());
  EXPECT_TRUE(b.c->OnRAWHeightSet.empty());
  b.right->OnPointerDownEvent.raise();
  b.frames(2);
}

}  // namespace

}  // namespace sv::app
