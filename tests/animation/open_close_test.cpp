// The open/close handshake as the panel shows it, the per-model start settings, and the two
// small helpers (the two-weight blend and the slider range).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/catalogue/records.h"
#include "app/animation/BlendHelper.h"
#include "app/animation/BlendLogicController.h"
#include "engine/core/log.h"
#include "engine/render/renderer.h"
#include "tests/animation/open_close_fixture.h"

namespace sv::app {

namespace {

using sv::app::OpenCloseAnimController;

// A product on the model: records the controller's events and signals the end of its motion
// only when the test says so (or never).
class FakeProduct : public sv::Component {
 public:
  std::vector<std::string> seen;
  void on_enable() override {
    auto* oc = sv::app::ARController::Instance()->openCloseControll.get();
    oc->OnClosedEvent.add(this, "c", [this] { seen.push_back("closed"); });
    oc->OnOpenedEvent.add(this, "o", [this] { seen.push_back("opened"); });
  }
  void Signal() { sv::app::ARController::Instance()->openCloseControll->onAnimationFinished.invoke(); }
};

enum class Do { PressOpen, PressClose, Finish, Disable, Wait };

struct Step {
  Do action;
  const char* after;  // the panel's state afterwards
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> productSaw;
};

constexpr const char* kOpenIdle = "open=Hl close=Si sliders=i";
constexpr const char* kClosing = "open=Sl close=Hi sliders=l";
constexpr const char* kClosedIdle = "open=Si close=Hi sliders=l";
constexpr const char* kOpening = "open=Hi close=Sl sliders=l";
constexpr const char* kOpenIdleAfterOpen = "open=Hi close=Si sliders=i";

TEST(OpenCloseHandshake, ButtonsAndSlidersFollowTheHandshake) {
  const std::vector<Scenario> table = {
      {"a whole cycle; the other button cannot be pressed while the product moves",
       {{Do::PressClose, kClosing},
        {Do::PressOpen, kClosing},  // not interactable: nothing happens
        {Do::Finish, kClosedIdle},
        {Do::PressClose, kClosedIdle},  // hidden
        {Do::PressOpen, kOpening},
        {Do::PressClose, kOpening},
        {Do::Finish, kOpenIdleAfterOpen},
        {Do::PressClose, kClosing}},
       {"closed", "opened", "closed"}},
      {"a finish signal is consumed once",
       {{Do::PressClose, kClosing}, {Do::Finish, kClosedIdle}, {Do::Finish, kClosedIdle}, {Do::PressOpen, kOpening}},
       {"closed", "opened"}},
      {"Disable() during closing drops the pending finish: the late signal changes nothing",
       {{Do::PressClose, kClosing}, {Do::Disable, kOpenIdle}, {Do::Finish, kOpenIdle}, {Do::PressClose, kClosing}},
       {"closed", "closed"}},
      {"Disable() during opening",
       {{Do::PressClose, kClosing},
        {Do::Finish, kClosedIdle},
        {Do::PressOpen, kOpening},
        {Do::Disable, kOpenIdle},
        {Do::Finish, kOpenIdle}},
       {"closed", "opened"}},
      {"a product that never signals leaves the counterpart locked",
       {{Do::PressClose, kClosing}, {Do::Wait, kClosing}, {Do::PressOpen, kClosing}, {Do::Wait, kClosing}},
       {"closed"}},
      {"Disable() releases a product that never signalled",
       {{Do::PressClose, kClosing}, {Do::Wait, kClosing}, {Do::Disable, kOpenIdle}}, {"closed"}},
  };
  for (const Scenario& sc : table) {
    SCOPED_TRACE(sc.name);
    animtest::Panel p;
    auto& product = p.scene.create_node("VenetianBlind", p.spawn).add_component<FakeProduct>();
    p.oc->Disable();  // the panel's reset, as the Back button does it
    ASSERT_EQ(p.state(), kOpenIdle);
    for (std::size_t i = 0; i < sc.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      switch (sc.steps[i].action) {
        case Do::PressOpen: p.openButton->press(); break;
        case Do::PressClose: p.closeButton->press(); break;
        case Do::Finish: product.Signal(); break;
        case Do::Disable: p.oc->Disable(); break;
        case Do::Wait: p.run_for(5); break;
      }
      EXPECT_EQ(p.state(), sc.steps[i].after);
    }
    EXPECT_EQ(product.seen, sc.productSaw);
  }
}

// Nothing a model does may lock the panel: a product that never answers close or open is
// logged by name after the bound and the panel comes back; one that nobody listens for at all
// gives the panel back at once.
TEST(OpenCloseHandshake, AProductThatNeverFinishesIsNamedAndThePanelReturns) {
  animtest::Panel p;
  auto it = std::make_shared<item>();
  it->name = "Classic venetian blind";
  p.c->item = it;
  p.scene.create_node("ClassicVenetian", p.spawn).add_component<FakeProduct>();
  p.oc->Disable();
  sv::LogCapture log;
  p.closeButton->press();
  p.run_for(OpenCloseAnimController::kFinishBound - 1);
  EXPECT_EQ(p.state(), kClosing);
  p.run_for(2);
  EXPECT_EQ(p.state(), kClosedIdle);
  EXPECT_TRUE(log.contains("Classic venetian blind did not finish closing")) << log.text();
  p.openButton->press();
  p.run_for(OpenCloseAnimController::kFinishBound + 1);
  EXPECT_EQ(p.state(), kOpenIdleAfterOpen);
  EXPECT_TRUE(log.contains("Classic venetian blind did not finish opening")) << log.text();
}

TEST(OpenCloseHandshake, WithNobodyListeningThePanelReturnsAtOnce) {
  animtest::Panel p;
  auto it = std::make_shared<item>();
  it->name = "Garage door";
  p.c->item = it;
  p.oc->Disable();
  sv::LogCapture log;
  p.closeButton->press();
  EXPECT_EQ(p.state(), kClosedIdle);
  p.openButton->press();
  EXPECT_EQ(p.state(), kOpenIdleAfterOpen);
  EXPECT_TRUE(log.contains("nothing closes Garage door")) << log.text();
}

TEST(OpenCloseHandshake, AuthoredFinishListenersStayAndDisableResetsTheWidth) {
  animtest::Panel p;
  sv::app::wstest::EventLog events;
  events.attach(*p.c);
  // A binding authored on the panel: it hears every finish, and no handler removes it.
  int authored = 0;
  p.c->OnUpClicked.add(&authored, "up", [&] { ++authored; });
  p.oc->onAnimationFinished.bindings.push_back({p.c, "UpClick", {}});
  p.width->set_value(0.5f);
  events.lines.clear();
  p.closeButton->press();
  p.oc->onAnimationFinished.invoke();
  p.openButton->press();
  p.oc->onAnimationFinished.invoke();
  EXPECT_EQ(authored, 2);
  EXPECT_EQ(p.state(), kOpenIdleAfterOpen);
  p.oc->Disable();
  EXPECT_EQ(p.width->value(), 0);
  // The slider's own binding raises the width events for the new value.
  EXPECT_EQ(events.lines, (std::vector<std::string>{"OnWidthSet 0", "OnRAWWidthSet 0"}));
  p.oc->Disable();  // already at 0: no events
  EXPECT_EQ(events.lines.size(), 2u);
}

TEST(OpenCloseHandshake, EnablingAppliesTheLoadedModelsEntryEvenWhenTheModelArrivesLater) {
  animtest::Panel p;
  p.oc->datas = {{"Pergola", true}, {"Awning", false}, {"Awning", true}};
  sv::Node& panel = p.oc->node();
  panel.set_active(false);
  p.closeButton->node().set_active(true);
  p.width->set_interactable(false);
  // No model yet (a bundle model arrives frames later): nothing changes until it is there.
  panel.set_active(true);
  EXPECT_TRUE(p.closeButton->node().active_self());
  EXPECT_FALSE(p.width->interactable);
  p.frames(2);
  EXPECT_TRUE(p.closeButton->node().active_self());
  p.scene.create_node("Awning", p.spawn);
  p.frames(1);
  // The first matching entry: Close hidden, sliders released.
  EXPECT_FALSE(p.closeButton->node().active_self());
  EXPECT_TRUE(p.width->interactable);
  EXPECT_TRUE(p.height->interactable);

  // A model without an entry leaves the buttons as they were.
  panel.set_active(false);
  sv::destroy_immediate(*p.spawn->child(0));
  p.scene.create_node("Garazskapu", p.spawn);
  p.closeButton->node().set_active(true);
  panel.set_active(true);
  p.frames(1);
  EXPECT_TRUE(p.closeButton->node().active_self());
}

TEST(BlendLogicController, ClosesToTheClosedWeightsInOneSecondAndOpensBack) {
  animtest::Panel p;
  auto mesh = std::make_shared<sv::Mesh>();
  mesh->set_positions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  mesh->set_indices({0, 1, 2});
  for (const char* n : {"a", "b", "c"}) {
    sv::BlendShape s;
    s.name = n;
    s.delta_positions.assign(3, sv::Vec3(0.1f));
    ASSERT_TRUE(mesh->add_blend_shape(s));
  }
  sv::Node& n = p.scene.create_node("Fabric");
  auto& r = n.add_component<sv::BlendShapeRenderer>();
  r.set_shared_mesh(mesh);
  auto& b = n.add_component<sv::app::BlendLogicController>();
  b.skinnedMesh = &r;
  EXPECT_EQ(b.blend004, -60);
  EXPECT_EQ(b.blend003, -45);

  // An Open() before any Close() blends towards the initial saved weights, 0.
  r.set_blend_shape_weight(0, 10);
  b.Open();
  p.run_for(1.2, 0.1f);
  EXPECT_EQ(r.get_blend_shape_weight(0), 0);

  b.Close();  // the first step runs at once with the last frame's 0.1 s
  p.frames(4, 0.1f);
  EXPECT_NEAR(r.get_blend_shape_weight(0), -30, 1e-3);  // halfway
  EXPECT_NEAR(r.get_blend_shape_weight(2), -22.5, 1e-3);
  p.run_for(0.7, 0.1f);
  EXPECT_EQ(r.get_blend_shape_weight(0), -60);  // lands exactly on the targets
  EXPECT_EQ(r.get_blend_shape_weight(2), -45);
  EXPECT_EQ(r.get_blend_shape_weight(1), 0);  // shape 1 is not touched

  b.Open();
  p.run_for(1.2, 0.1f);
  EXPECT_EQ(r.get_blend_shape_weight(0), 0);
  EXPECT_EQ(r.get_blend_shape_weight(2), 0);

  // From other weights: Close saves them, Open returns to them.
  r.set_blend_shape_weight(0, 20);
  r.set_blend_shape_weight(2, 5);
  b.Close();
  p.run_for(1.2, 0.1f);
  b.Open();
  p.run_for(1.2, 0.1f);
  EXPECT_FLOAT_EQ(r.get_blend_shape_weight(0), 20);
  EXPECT_FLOAT_EQ(r.get_blend_shape_weight(2), 5);
}

TEST(BlendHelper, SetSliderShowsHidesAndStepsItsSlider) {
  animtest::Panel p;
  sv::Node& n = p.scene.create_node("AngleSlider");
  auto& s = n.add_component<sv::ui::Slider>();
  auto& h = n.add_component<sv::app::BlendHelper>();
  p.frames(1);
  EXPECT_EQ(h.slider.get(), &s);

  h.SetSlider(0, true);
  EXPECT_FALSE(n.active_self());
  h.SetSlider(5, true);
  EXPECT_TRUE(n.active_self());
  EXPECT_TRUE(s.whole_numbers());
  EXPECT_EQ(s.max_value(), 5);
  s.set_value(3.4f);
  EXPECT_EQ(s.value(), 3);

  h.Disable();
  EXPECT_FALSE(s.whole_numbers());
  EXPECT_EQ(s.max_value(), 1);
  EXPECT_EQ(s.value(), 0);
}

TEST(BlendHelper, DisableFindsTheSliderOfANodeThatNeverStarted) {
  animtest::Panel p;
  sv::Node& n = p.scene.create_node("Hidden");
  n.set_active(false);
  auto& s = n.add_component<sv::ui::Slider>();
  s.set_max_value(4);
  s.set_value(2);
  auto& h = n.add_component<sv::app::BlendHelper>();
  h.Disable();
  EXPECT_EQ(s.max_value(), 1);
  EXPECT_EQ(s.value(), 0);
}

}  // namespace

}  // namespace sv::app
