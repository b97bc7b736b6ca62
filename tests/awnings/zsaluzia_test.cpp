// The newer-line venetian blind: its slat stack by the two counting rules, the width on
// every slat, the size label, the tilt between open and closed, the completion handshake,
// and its subscriptions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "tests/awnings/blind_fixture.h"

namespace sv::app {

namespace {

using sv::app::ZsaluziaController;

TEST(ZsaluziaController, ModuleCountsAtStartAndAfterAHeightEvent) {
  struct Row {
    int minHeight;  // a = minHeight - 24 at raw height 0
    float a;
    std::size_t atStart, afterSetRAWHeight;
  };
  // 26: q 5, r 3.5 -> 5 appended (6). 27: r exactly 0 -> q - 1 = 5 appended (6). 28: q 6,
  // r 1 -> 6 appended (7). A height event at the same height keeps that count: the part
  // module is one more, so the stack fills the box up to the head (rounding it off left a gap).
  for (const Row& r : std::vector<Row>{{50, 26, 6, 6}, {51, 27, 6, 6}, {52, 28, 7, 7}}) {
    SCOPED_TRACE("a = " + std::to_string(r.a));
    blindtest::Blind b(100, 300, r.minHeight, 250);
    b.frames(1);
    EXPECT_EQ(b.modules(), r.atStart);
    sv::Node* first = b.z->objectList[0].get();
    b.z->SetRAWHeight(0);
    EXPECT_EQ(b.modules(), r.afterSetRAWHeight);
    EXPECT_EQ(b.z->objectList[0].get(), first);
  }
}

TEST(ZsaluziaController, EachModuleStartsWhereThePreviousEndsAndShrinkingKeepsTheFirstOnes) {
  blindtest::Blind b(100, 300, 50, 250);
  b.frames(1);
  b.z->SetRAWHeight(1);  // 250 cm: a = 226, q 50, r 1 -> 51 modules
  ASSERT_EQ(b.modules(), 51u);
  sv::Node* slats = b.z->prefabParent.get();
  for (std::size_t i = 0; i < b.modules(); ++i) {
    sv::Node* m = b.z->objectList[i].get();
    ASSERT_EQ(m->parent(), slats) << i;
    EXPECT_NEAR(m->transform().local_position().y, -0.045f * static_cast<float>(i), 1e-5f) << i;
    EXPECT_TRUE(m->active_self());
  }
  std::vector<sv::Node*> before;
  for (auto& m : b.z->objectList) before.push_back(m.get());
  b.z->SetRAWHeight(0.1f);  // 70 cm: a = 46, q 10, r 1 -> 11
  ASSERT_EQ(b.modules(), 11u);
  for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(b.z->objectList[i].get(), before[i]);
  b.frames(1);  // the removed ones are gone at the end of the frame
  EXPECT_EQ(slats->child_count(), 11u);
  // Below the smallest height the design allows, the delivered module stays.
  b.z->SetRAWHeight(-1);
  EXPECT_EQ(b.modules(), 1u);
  EXPECT_EQ(b.z->objectList[0].get(), before[0]);
  b.z->SetRAWHeight(0);
  EXPECT_EQ(b.modules(), 6u);
}

TEST(ZsaluziaController, WidthReachesTheBaseAndEverySlatNewOnesIncluded) {
  blindtest::Blind b;
  b.frames(1);
  b.z->SetRAWWidth(0.25f);
  EXPECT_FLOAT_EQ(b.head->get_blend_shape_weight(0), 50);
  b.z->SetRAWHeight(0.5f);  // more modules: the width is re-applied to them too
  EXPECT_FLOAT_EQ(b.rails->get_blend_shape_weight(1), 75);
  ASSERT_GT(b.modules(), 6u);
  for (std::size_t i = 0; i < b.modules(); ++i) EXPECT_FLOAT_EQ(b.slat_weight(i), 50) << i;
  b.z->SetRAWWidth(1.5f);  // unclamped
  EXPECT_FLOAT_EQ(b.head->get_blend_shape_weight(0), 300);
  EXPECT_FLOAT_EQ(b.slat_weight(b.modules() - 1), 300);
}

TEST(ZsaluziaController, SizeLabelInWholeCentimetres) {
  blindtest::Blind b(100, 300, 50, 250);
  b.frames(1);
  EXPECT_EQ(b.sizeText->text, "100 x 50\ncm");  // the start routine's SetRAWWidth(0)
  b.z->SetRAWWidth(0.5f);
  b.z->SetRAWHeight(0.25f);
  EXPECT_EQ(b.sizeText->text, "200 x 100\ncm");
  b.z->SetRAWWidth(0.333f);  // 166.6 truncates toward zero
  EXPECT_EQ(b.sizeText->text, "166 x 100\ncm");
  b.z->SetRAWWidth(-0.75f);  // -50 cm: outside 0..1 is not clamped, and truncates toward zero
  b.z->SetRAWHeight(1.5f);
  EXPECT_EQ(b.sizeText->text, "-50 x 350\ncm");
}

TEST(ZsaluziaController, StartWaitsForTheSliderLimiterBeforeTheFirstWidth) {
  blindtest::Blind b;
  sv::destroy_immediate(*b.limiter);
  b.heightSlider->set_active(false);
  b.sizeText->text = "";
  b.frames(3);
  EXPECT_EQ(b.modules(), 6u);                   // the stack is built at once
  EXPECT_TRUE(b.heightSlider->active_self());  // the height slider shown
  EXPECT_EQ(b.sizeText->text, "");             // but no width yet
  b.heightSlider->add_component<sv::app::SliderLimiter>();
  b.frames(1);
  EXPECT_EQ(b.sizeText->text, "100 x 50\ncm");
}

TEST(ZsaluziaController, ClosingTiltsEverySlatShutAndOpeningReturnsThem) {
  blindtest::Blind b;
  b.frames(1);
  b.z->SetRAWHeight(0.2f);
  const sv::Quat open = b.slat(3)->transform().local_rotation();
  b.closeButton->press();
  b.frames(30, 0.02f);  // 0.6 s: part way
  float half = glm::degrees(glm::angle(b.slat(0)->transform().local_rotation() * glm::inverse(open)));
  EXPECT_GT(half, 20);
  EXPECT_LT(half, 70);
  b.frames(21, 0.02f);  // past 1 s: every slat exactly on module 0's closed pose
  for (std::size_t i = 0; i < b.modules(); ++i) {
    EXPECT_EQ(b.slat(i)->transform().local_position(), blindtest::kClosedSlatPos) << i;
    EXPECT_LT(glm::angle(b.slat(i)->transform().local_rotation() * glm::inverse(blindtest::kClosedSlat)), 1e-3f);
  }
  EXPECT_EQ(b.z->startPos, blindtest::kOpenSlatPos);
  EXPECT_EQ(b.state(), "open=Sl close=Hi sliders=l");  // the handshake waits 0.5 s
  b.frames(20, 0.02f);
  EXPECT_EQ(b.state(), "open=Sl close=Hi sliders=l");
  b.frames(10, 0.02f);
  EXPECT_EQ(b.state(), "open=Si close=Hi sliders=l");

  b.openButton->press();
  b.frames(90, 0.02f);
  for (std::size_t i = 0; i < b.modules(); ++i) {
    EXPECT_EQ(b.slat(i)->transform().local_position(), blindtest::kOpenSlatPos) << i;
    EXPECT_LT(glm::angle(b.slat(i)->transform().local_rotation() * glm::inverse(open)), 1e-3f) << i;
  }
  EXPECT_EQ(b.state(), "open=Hi close=Si sliders=i");
}

TEST(ZsaluziaController, TheHandshakeWaitsRealTimeWhateverTheTimeScale) {
  blindtest::Blind b;
  b.frames(1);
  b.closeButton->press();
  b.frames(51, 0.02f);  // the motion is over
  b.loop.clock().set_time_scale(0);  // game time stands still; real time goes on
  b.frames(30, 0.02f);
  EXPECT_EQ(b.state(), "open=Si close=Hi sliders=l");
  b.loop.clock().set_time_scale(1);
}

TEST(ZsaluziaController, OpenedBeforeEverClosingKeepsTheSlatsAndStillCompletes) {
  blindtest::Blind b;
  b.frames(1);
  const sv::Vec3 pos = b.slat(2)->transform().local_position();
  const sv::Quat rot = b.slat(2)->transform().local_rotation();
  b.oc->Open();  // what a binding could do; the panel itself offers Open only after Close
  b.frames(90, 0.02f);
  EXPECT_EQ(b.slat(2)->transform().local_position(), pos);
  EXPECT_LT(glm::angle(b.slat(2)->transform().local_rotation() * glm::inverse(rot)), 1e-4f);
  EXPECT_EQ(b.state(), "open=Hi close=Si sliders=i");
}

TEST(ZsaluziaController, SubscribesOnceKeepsSubscriptionsWhileDisabledAndDropsThemWhenDestroyed) {
  blindtest::Blind b;
  b.frames(1);
  sv::app::ARController* c = b.c;
  auto* z = b.z;
  z->set_enabled(false);
  EXPECT_TRUE(c->OnRAWWidthSet.contains(z));  // merely disabled: still listening
  z->set_enabled(true);
  EXPECT_EQ(c->OnRAWWidthSet.size(), 1u);  // enabled again: no second subscription
  EXPECT_EQ(b.oc->OnClosedEvent.size(), 1u);
  c->SetRAWWidth(0.5f);
  EXPECT_FLOAT_EQ(z->wnum, 0.5f);

  sv::destroy_immediate(*b.model);
  EXPECT_TRUE(c->OnRAWWidthSet.empty());
  EXPECT_TRUE(c->OnRAWHeightSet.empty());
  EXPECT_TRUE(b.oc->OnClosedEvent.empty());
  EXPECT_TRUE(b.oc->OnOpenedEvent.empty());
  c->SetRAWHeight(0.5f);  // nobody listens any more
  b.closeButton->press();
  b.frames(100, 0.02f);
  // No product, so no finish signal: the panel does not wait for one and returns at once.
  EXPECT_EQ(b.state(), "open=Si close=Hi sliders=l");
}

TEST(ZsaluziaController, AtMostOneLiveBlind) {
  blindtest::Blind b;
  b.frames(1);
  EXPECT_EQ(ZsaluziaController::Instance(), b.z);
  sv::Node& second = b.scene.create_node("Second", b.spawn);
  second.add_component<ZsaluziaController>();
  b.frames(1);
  EXPECT_EQ(ZsaluziaController::Instance(), b.z);
  EXPECT_EQ(b.spawn->child_count(), 1u);  // the second one's node went
}

}  // namespace

}  // namespace sv::app

namespace sv::app {
namespace {

// A module template the model left empty is a missing authored reference: the engine's null
// reference names it and ends the height handler, and the stack keeps what it had.
TEST(ZsaluziaController, AMissingModuleTemplateIsTheEnginesNullReference) {
  blindtest::Blind b(100, 300, 50, 250);
  b.frames(1);
  const std::size_t before = b.modules();
  b.z->Prefab = {};
  sv::LogCapture log;
  b.c->SetRAWHeight(1);  // more modules wanted than there are
  EXPECT_TRUE(log.contains("NullReferenceException: Prefab is not set")) << log.text();
  EXPECT_EQ(b.modules(), before);
}

}  // namespace
}  // namespace sv::app
