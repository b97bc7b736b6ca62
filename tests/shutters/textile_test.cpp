// The textile blind: the module chain, the partial roll-out of the last module, width /
// tilt / leg, opening and closing module after module; the module's own roll animation.
#include <gtest/gtest.h>

#include "app/animation/TextilAnimation.h"
#include "app/shutters/SetSize.h"
#include "engine/anim/curve.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "tests/shutters/shutters_fixture.h"

namespace sv::app {

namespace {

using namespace sv::app;

// A module: a 0.38 m panel hanging from its origin, roll shape 1 pulling it up to nothing,
// width shape 0; child 0 marks the rolled-in point (0.38 up), child 1 the next module's place.
sv::Node& module_template(shtest::Scene& s) {
  sv::Node& m = s.templates.create_node("Module");
  auto mesh = shtest::box_mesh({-0.5f, -0.38f, 0}, {0.5f, 0, 0.01f});
  shtest::add_shape(*mesh, "width", [](sv::Vec3 p) { return p.x > 0; }, {1, 0, 0});
  shtest::add_shape(*mesh, "roll", [](sv::Vec3 p) { return p.y > -0.1f; }, {0, -0.38f, 0});
  m.add_component<sv::BlendShapeRenderer>().set_shared_mesh(mesh);
  sv::Node& closed = s.templates.create_node("Closed", &m);
  closed.transform().set_local_position({0, 0.38f, 0});
  sv::Node& next = s.templates.create_node("Next", &m);
  next.transform().set_local_position({0, -0.38f, 0});
  auto& a = m.add_component<TextilAnimation>();
  a.closedPoint = &closed;
  a.blendIndex = 1;
  return m;
}

struct Textile {
  // Heights 200..400 cm: H = 200 + 200 x raw.
  shtest::Scene s{100, 300, 200, 400};
  sv::Node* root = nullptr;
  SetSize* size = nullptr;

  Textile() {
    root = &s.scene.create_node("Textile");
    sv::Node& tmpl = module_template(s);
    sv::Node& first = sv::instantiate(tmpl, root);
    size = &root->add_component<SetSize>();
    size->textilPrefab.node = &tmpl;
    size->textilList.emplace_back(&first);
    size->textilData = {nullptr, 0, 0, 100};
    size->angleObject = &s.scene.create_node("Tilt", root);
    size->legObject = &s.scene.create_node("Leg", root);
    size->endPos = {0, -2, 0};
    size->angleMin = 0;
    size->angleMax = 20;
    size->animCurve = sv::AnimationCurve::linear(0, 0, 1, 1);
    s.frame();
  }
  TextilAnimation& anim(int i) { return *size->textilList[i]->get_component<TextilAnimation>(); }
  float roll(int i) { return size->textilList[i]->get_component<sv::BlendShapeRenderer>()->get_blend_shape_weight(1); }
  void height_cm(float h) { s.c->SetRAWHeight((h - 200) / 200); }
  int count() const { return static_cast<int>(size->textilList.size()); }
};

TEST(SetSize, ModuleCountOfTheWorkedExample) {
  EXPECT_EQ(SetSize::ModulesFor(300), 8);  // 286 / 38 = 7.53
  EXPECT_FLOAT_EQ(SetSize::LastRollOutFor(300), 20.0f / 38);
  EXPECT_EQ(SetSize::ModulesFor(14 + 38 * 6), 6);  // a whole number of modules
  EXPECT_FLOAT_EQ(SetSize::LastRollOutFor(14 + 38 * 6), 1);
  EXPECT_EQ(SetSize::ModulesFor(14 + 38 * 6 + 0.5f), 7);
}

TEST(SetSize, ThreeMetresHangEightModulesTheLastRolledOutByTwentyOfThirtyEight) {
  Textile t;
  t.height_cm(300);
  ASSERT_EQ(t.count(), 8);
  EXPECT_NEAR(t.anim(7).lastBlendValue, 20.0f / 38, 1e-6f);
  EXPECT_NEAR(t.roll(7), 100 - 100 * 20.0f / 38, 1e-3f);
  for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(t.roll(i), 0) << i;
  // Each module hangs from the one before: the chain's foot is 286 cm below the first.
  sv::Node* foot = t.size->textilList[7]->child(1);
  EXPECT_NEAR(t.size->textilList[0]->transform().position().y - foot->transform().position().y, 2.86f, 1e-4f);
  EXPECT_EQ(t.s.label->text, "100 x 300\ncm");
}

TEST(SetSize, StartBuildsTheChainForTheMinimumHeight) {
  Textile t;
  // 200 cm: 186 / 38 = 4.9, five modules; fewer than six, so no roll-out is set.
  EXPECT_EQ(t.count(), 5);
  EXPECT_EQ(t.size->lastIndex, -1);
  EXPECT_EQ(t.s.label->text, "100 x 200\ncm");
}

TEST(SetSize, GrowingByOneModuleRollsThePreviousLastOutFully) {
  Textile t;
  t.height_cm(300);  // 8 modules, the eighth at 20/38
  t.height_cm(330);  // 316 / 38 = 8.3: nine, the ninth at 12/38
  ASSERT_EQ(t.count(), 9);
  EXPECT_FLOAT_EQ(t.anim(7).lastBlendValue, 1);
  EXPECT_NEAR(t.anim(8).lastBlendValue, 12.0f / 38, 1e-5f);
  EXPECT_EQ(t.size->lastIndex, 8);
}

TEST(SetSize, ShrinkingGivesTheRemainderToTheNewLastModule) {
  Textile t;
  t.height_cm(330);  // 9
  t.height_cm(300);  // 8: the ninth goes, the eighth takes 20/38
  t.s.frame();
  ASSERT_EQ(t.count(), 8);
  EXPECT_NEAR(t.anim(7).lastBlendValue, 20.0f / 38, 1e-6f);
  EXPECT_EQ(t.size->lastIndex, 7);
}

TEST(SetSize, FiveModulesOrFewerKeepTheirRollOut) {
  Textile t;
  t.height_cm(300);
  t.anim(4).Animate(0.3f);
  t.height_cm(205);  // 191 / 38 = 5.03: six modules -> rolled
  EXPECT_EQ(t.count(), 6);
  EXPECT_NEAR(t.anim(5).lastBlendValue, 1.0f / 38, 1e-4f);
  t.height_cm(200);  // five: nothing is rolled by the height
  EXPECT_EQ(t.count(), 5);
  EXPECT_FLOAT_EQ(t.anim(4).lastBlendValue, 0.3f);
}

TEST(SetSize, FullHeightRollsTheLastModuleOutWhateverTheRemainder) {
  Textile t;
  t.s.c->SetRAWHeight(1);  // 400 cm: 386 / 38 = 10.16 -> 11 modules
  ASSERT_EQ(t.count(), 11);
  EXPECT_FLOAT_EQ(t.anim(10).lastBlendValue, 1);
}

TEST(SetSize, WidthReachesEveryModuleAndTheLabelTruncates) {
  Textile t;
  t.height_cm(300);
  t.s.c->SetRAWWidth(0.3337f);  // 166.74 cm
  for (int i = 0; i < t.count(); ++i)
    EXPECT_NEAR(t.size->textilList[i]->get_component<sv::BlendShapeRenderer>()->get_blend_shape_weight(0), 33.37f, 1e-3f);
  EXPECT_EQ(t.s.label->text, "166 x 300\ncm");
}

TEST(SetSize, TiltAndLegFollowTheHeight) {
  Textile t;
  t.s.c->SetRAWHeight(0.5f);
  EXPECT_NEAR(t.size->angleObject->transform().local_euler_angles().x, 10, 1e-3f);
  EXPECT_NEAR(t.size->legObject->transform().local_position().y, -1, 1e-6f);
  t.s.c->SetRAWHeight(1.4f);  // clamped
  EXPECT_NEAR(t.size->legObject->transform().local_position().y, -2, 1e-6f);
}

TEST(SetSize, SizeDataWeightsAreNotClamped) {
  shtest::Scene s;
  sv::Node& n = s.scene.create_node("Mesh");
  auto& r = n.add_component<sv::BlendShapeRenderer>();
  auto mesh = shtest::box_mesh(sv::Vec3(0), sv::Vec3(1));
  shtest::add_shape(*mesh, "a", [](sv::Vec3 p) { return p.x > 0; }, {1, 0, 0});
  r.set_shared_mesh(mesh);
  SetSize::SizeData d{&r, 0, 0, 100};
  EXPECT_TRUE(d.apply(1.2f, "test"));
  EXPECT_FLOAT_EQ(r.get_blend_shape_weight(0), 120);
}

TEST(SetSize, CloseRollsInLastToFirstAndOpenRollsOutFirstToLast) {
  Textile t;
  t.height_cm(300);
  const int n = t.count();
  t.s.openClose->OnClosedEvent.raise();
  // One second a module: after 1.5 s the last has rolled in and the one before is under way.
  for (int i = 0; i < 90; ++i) t.s.frame(1.0f / 60);
  EXPECT_FLOAT_EQ(t.roll(n - 1), 100);
  EXPECT_GT(t.roll(n - 2), 0);
  EXPECT_FLOAT_EQ(t.roll(0), 0);
  EXPECT_EQ(t.s.openClose->finished, 0);
  for (int i = 0; i < 60 * n; ++i) t.s.frame(1.0f / 60);
  EXPECT_EQ(t.s.openClose->finished, 1);
  for (int i = 0; i < n; ++i) EXPECT_FLOAT_EQ(t.roll(i), 100) << i;

  t.s.openClose->OnOpenedEvent.raise();
  for (int i = 0; i < 60 * n + 60; ++i) t.s.frame(1.0f / 60);
  EXPECT_EQ(t.s.openClose->finished, 2);
  // Opening returns every module to its last roll-out.
  for (int i = 0; i < n - 1; ++i) EXPECT_FLOAT_EQ(t.roll(i), 0) << i;
  EXPECT_NEAR(t.roll(n - 1), 100 - 100 * 20.0f / 38, 1e-3f);
  EXPECT_NEAR(t.size->textilList[n - 1]->transform().local_position().y, t.anim(n - 1).lastLocalPos.y, 1e-6f);
}

// The chain's own rolling is the whole motion: the finish comes as the last module ends, not
// after the 0.5 s real-time wait of the products whose motion is one piece.
TEST(SetSize, FinishComesAsTheLastModuleEndsWithoutTheHandshakeWait) {
  Textile t;
  t.height_cm(300);
  const int n = t.count();
  t.s.openClose->OnClosedEvent.raise();
  // A module takes a second and hands over to the next in the frame after: 61 frames each.
  for (int i = 0; i < 61 * n - 2; ++i) t.s.frame(1.0f / 60);
  EXPECT_EQ(t.s.openClose->finished, 0);  // the first module is still rolling in
  for (int i = 0; i < 6; ++i) t.s.frame(1.0f / 60);  // a tenth of a second on, not half a second
  EXPECT_EQ(t.s.openClose->finished, 1);
  t.s.openClose->OnOpenedEvent.raise();
  for (int i = 0; i < 61 * n + 4; ++i) t.s.frame(1.0f / 60);
  EXPECT_EQ(t.s.openClose->finished, 2);
}

TEST(SetSize, DestroyedModuleStopsTheChainWithoutAFinish) {
  Textile t;
  t.height_cm(300);
  t.s.openClose->OnClosedEvent.raise();
  t.s.frame(0.5f);
  sv::destroy(*t.size->textilList.back());
  for (int i = 0; i < 600; ++i) t.s.frame(1.0f / 60);
  EXPECT_EQ(t.s.openClose->finished, 0);
}

// ---- the module's own animation ----

struct Module {
  shtest::Scene s;
  TextilAnimation* a = nullptr;
  sv::BlendShapeRenderer* r = nullptr;
  Module() {
    sv::Node& m = sv::instantiate(module_template(s), &s.scene.create_node("Parent"));
    m.transform().set_local_position(sv::Vec3(0));
    a = m.get_component<TextilAnimation>();
    r = m.get_component<sv::BlendShapeRenderer>();
  }
  sv::Vec3 pos() const { return a->transform().local_position(); }
};

TEST(TextilAnimation, AnimateClampsThePoseButKeepsTheValue) {
  Module m;
  m.a->Animate(-0.5f);
  EXPECT_EQ(m.pos(), sv::Vec3(0, 0.38f, 0));
  EXPECT_FLOAT_EQ(m.r->get_blend_shape_weight(1), 100);
  EXPECT_FLOAT_EQ(m.a->lastBlendValue, -0.5f);
  m.a->Open({});
  for (int i = 0; i < 80; ++i) m.s.frame(1.0f / 60);
  EXPECT_FLOAT_EQ(m.r->get_blend_shape_weight(1), 100);
  EXPECT_EQ(m.pos(), m.a->lastLocalPos);

  m.a->Animate(1.7f);
  EXPECT_EQ(m.pos(), sv::Vec3(0));
  EXPECT_FLOAT_EQ(m.r->get_blend_shape_weight(1), 0);
  EXPECT_FLOAT_EQ(m.a->lastBlendValue, 1.7f);
  m.a->Close({});
  for (int i = 0; i < 80; ++i) m.s.frame(1.0f / 60);
  EXPECT_FLOAT_EQ(m.r->get_blend_shape_weight(1), 100);
  bool opened = false;
  m.a->Open([&] { opened = true; });
  for (int i = 0; i < 80; ++i) m.s.frame(1.0f / 60);
  EXPECT_TRUE(opened);
  EXPECT_FLOAT_EQ(m.r->get_blend_shape_weight(1), 0);
}

TEST(TextilAnimation, WithoutAnimateOpeningGoesFromTheClosedPointToTheOrigin) {
  Module m;
  m.a->transform().set_local_position(m.a->endPoint);
  m.a->Open({});
  for (int i = 0; i < 30; ++i) m.s.frame(1.0f / 60);
  EXPECT_NEAR(m.pos().y, 0.38f * (1 - 0.5f), 0.01f);
  for (int i = 0; i < 60; ++i) m.s.frame(1.0f / 60);
  EXPECT_EQ(m.pos(), sv::Vec3(0));
  EXPECT_FLOAT_EQ(m.r->get_blend_shape_weight(1), 0);  // never animated: fully out
}

TEST(TextilAnimation, AMotionTakesOneSecond) {
  Module m;
  bool closed = false;
  m.a->Close([&] { closed = true; });
  for (int i = 0; i < 59; ++i) m.s.frame(1.0f / 60);
  EXPECT_FALSE(closed);
  for (int i = 0; i < 3; ++i) m.s.frame(1.0f / 60);
  EXPECT_TRUE(closed);
  EXPECT_EQ(m.pos(), m.a->endPoint);
}

}  // namespace

}  // namespace sv::app
