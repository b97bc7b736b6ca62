// The control-panel widgets: the angle control, the slider limiter's repeat, the size
// sliders' lock, and the two panels that adapt to the selected item.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/catalogue/records.h"
#include "app/workspace/ARController.h"
#include "app/workspace/AlignmentTextHelper.h"
#include "app/workspace/AngleController.h"
#include "app/workspace/AnimationPanel.h"
#include "app/workspace/ModifySize.h"
#include "app/workspace/ResizeContainer.h"
#include "app/workspace/SliderLimiter.h"
#include "app/workspace/register.h"
#include "engine/assets/data_folder.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"
#include "engine/time/frame_loop.h"
#include "engine/ui/ui.h"
#include "tests/workspace/placement_fixture.h"

namespace sv::app {

namespace {

// Gives each test an active scene with an ARController and records that controller's two height
// events as text, in order of arrival. The widgets are not handed the controller by the tests, yet
// their changes show up in its events.
class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    register_workspace_types();
    scene.make_active();
    sv::set_data_folder(data.path());
    // Written before the controller is created, so the menu is there whenever it is read. The
    // stream is a temporary that closes at the end of the statement, which leaves the file
    // complete on disk.
    std::ofstream(data.path() / "menu.json") << R"({"name": "Root"})";
    c = &scene.create_node("Controller").add_component<ARController>();
    c->OnHeightSet.add(this, "h", [this](float v) { add("OnHeightSet", v); });
    c->OnRAWHeightSet.add(this, "rh", [this](float v) { add("OnRAWHeightSet", v); });
  }
  // The data folder is a setting outside the fixture. It is cleared here because the temporary
  // folder goes away with the fixture's members.
  void TearDown() override { sv::set_data_folder({}); }

  // Four significant digits hide float rounding: 0.2f is really about 0.200000003 but is recorded
  // as "0.2", so the expected texts can be written plainly.
  void add(const char* what, float v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %.4g", what, static_cast<double>(v));
    events.emplace_back(buf);
  }
  // Replaces the controller's item directly with a fresh one. Nothing else is called, so a panel
  // shows the change only when it next reads the item itself.
  void select(const std::string& alignment, bool animation) {
    auto it = std::make_shared<item>();
    it->assetName = "Model";
    it->alignment = alignment;
    it->animation = animation;
    c->item = it;
  }
  // Expected events for n reports of a slider at 0.4 under a maximum of 0.5: the height is 0.4 *
  // 0.5 = 0.2 and the raw value stays 0.4. The height comes first in each pair, so pairs(2) holds
  // four entries.
  std::vector<std::string> pairs(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
      out.push_back("OnHeightSet 0.2");
      out.push_back("OnRAWHeightSet 0.4");
    }
    return out;
  }

  // Members are destroyed in reverse order, so the scene and its components go before the data
  // folder and the log capture.
  sv::LogCapture log;
  placement::TempDir data;
  sv::Scene scene;
  sv::FrameLoop loop{scene};
  ARController* c = nullptr;
  std::vector<std::string> events;
};

TEST_F(PanelTest, AngleControllerInitSetsTheSliderAndShowsItsPanel) {
  sv::Node& ui = scene.create_node("AngleUI");
  sv::Node& sliderNode = scene.create_node("Slider", &ui);
  auto& slider = sliderNode.add_component<sv::ui::Slider>();
  auto& angle = scene.create_node("Angle").add_component<AngleController>();
  angle.angleUI = &ui;
  // The screen binds the slider's value-changed to OnChanged.
  slider.on_value_changed.bindings.push_back({&angle, "OnChanged", {}});
  std::vector<float> seen;
  angle.OnAngleChanged.add(this, "a", [&](float v) { seen.push_back(v); });
  // Hidden first, so that the check after Init can only pass if Init itself shows the panel.
  ui.set_active(false);

  angle.Init(1, 4, 1, true);  // the arm awning
  EXPECT_TRUE(ui.active_self());
  // The test never assigns this field: Init looks the slider up, and the only one there is sits
  // below angleUI.
  EXPECT_EQ(angle.slider.get(), &slider);
  EXPECT_EQ(slider.min_value(), 1);
  EXPECT_EQ(slider.max_value(), 4);
  EXPECT_EQ(slider.value(), 1);
  EXPECT_TRUE(slider.whole_numbers());

  ui.set_active(false);
  // Drops whatever the first Init reported, so that the later check sees the second one alone.
  seen.clear();
  angle.Init(0, 1, 0, false);  // the full-cassette awning: continuous 0..1 at 0
  EXPECT_TRUE(ui.active_self());
  EXPECT_EQ(slider.min_value(), 0);
  EXPECT_EQ(slider.max_value(), 1);
  EXPECT_EQ(slider.value(), 0);
  EXPECT_FALSE(slider.whole_numbers());
  EXPECT_EQ(seen, std::vector<float>{0});  // the slider moved from 1 to 0

  seen.clear();
  slider.set_value(0.75f);
  // The slider's range is 0 to 1 here, so the 3 can't have come through it: SelectAngle raises the
  // event itself, while 0.75 arrives through the slider's binding.
  angle.SelectAngle(3);
  EXPECT_EQ(seen, (std::vector<float>{0.75f, 3}));
  angle.OnAngleChanged.remove(this, "a");
  // The listener was removed by the same owner and key it was added with, so this call leaves the
  // list at two entries.
  angle.OnChanged(2);
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(PanelTest, SliderLimiterRepeatsTheHeightEventsOnTheNextFrame) {
  sv::Node& height = scene.create_node("HeightSlider");
  auto& adapter = height.add_component<ModifySize>();
  auto& other = scene.create_node("Other").add_component<ModifySize>();
  auto& limiter = height.add_component<SliderLimiter>();
  // One adapter shares the limiter's node and the other is only listed. Both receive the new
  // maximum, but each change reports a single pair, not one per adapter.
  limiter.modifies = {&adapter, &other};
  // A first frame lets the components start before the slider is moved.
  loop.frame(0.02f);
  adapter.SetHeight(0.4f);
  events.clear();

  limiter.SetNewHeightMax(0.5f);
  EXPECT_EQ(adapter.height, 0.5f);
  EXPECT_EQ(other.height, 0.5f);
  EXPECT_EQ(events, pairs(1));
  // The repeat comes exactly once: one pair at the call, a second on this frame, and none in the
  // three frames after it.
  loop.frame(0.02f);
  EXPECT_EQ(events, pairs(2));
  loop.run_frames(3, 0.02f);
  EXPECT_EQ(events, pairs(2));
  EXPECT_FALSE(limiter.shouldUpdate);

  // Two changes in one frame: one pair each and a single repeat.
  events.clear();
  limiter.SetNewHeightMax(0.5f);
  limiter.SetNewHeightMax(0.5f);
  loop.run_frames(3, 0.02f);
  EXPECT_EQ(events, pairs(3));
}

// The height's maximum is written as the shortest plain number that reads back the same,
// never in exponent form (the browser's library writes 350 as "3.5e+02").
TEST_F(PanelTest, SliderLimiterWritesTheHeightAsAPlainNumber) {
  auto& limiter = scene.create_node("Limiter").add_component<SliderLimiter>();
  auto& text = scene.create_node("Amount").add_component<sv::ui::Text>();
  limiter.HeightAmount = &text;
  // 123.45f is stored as about 123.449997, so printing every digit would expose the rounding. One
  // million checks the large end, where a shortest form could switch to an exponent.
  const std::pair<float, const char*> cases[] = {
      {350, "350 cm"}, {2.5f, "2.5 cm"}, {0.1f, "0.1 cm"}, {123.45f, "123.45 cm"}, {1e6f, "1000000 cm"}, {0, "0 cm"}};
  for (const auto& [v, want] : cases) {
    limiter.SetText(v);
    EXPECT_EQ(text.text, want) << v;
  }
}

// An awning's width handler calling the limiter from an update that runs before the
// limiter's own in the same frame.
class WidthDuringUpdate : public sv::Component {
 public:
  sv::Ref<SliderLimiter> limiter;
  bool armed = false;
  void update() override {
    if (armed && limiter) limiter->SetNewHeightMax(0.5f);
    // Disarms after one update, so the limiter is called in a single frame. Left armed, it would
    // add a new pair on every frame and hide the repeat.
    armed = false;
  }
};

TEST_F(PanelTest, SliderLimiterRepeatIsOnTheFollowingFrameWhateverTheUpdateOrder) {
  auto& caller = scene.create_node("Awning").add_component<WidthDuringUpdate>();  // updates first
  sv::Node& height = scene.create_node("HeightSlider");
  auto& adapter = height.add_component<ModifySize>();
  auto& limiter = height.add_component<SliderLimiter>();
  limiter.modifies = {&adapter};
  caller.limiter = &limiter;
  loop.frame(0.02f);
  adapter.SetHeight(0.4f);
  events.clear();

  caller.armed = true;
  loop.frame(0.02f);
  // The limiter's own update has already run in this frame, after the call, and must not have used
  // up the repeat yet.
  EXPECT_EQ(events, pairs(1));
  loop.frame(0.02f);
  EXPECT_EQ(events, pairs(2));
}

TEST_F(PanelTest, SliderLimiterRepeatWaitsWhenTheFirstFrameIsASecondLong) {
  sv::Node& height = scene.create_node("HeightSlider");
  auto& adapter = height.add_component<ModifySize>();
  auto& limiter = height.add_component<SliderLimiter>();
  loop.frame(0.02f);
  adapter.SetHeight(0.4f);
  // Set by hand because modifies is empty, so the limiter has no listed adapter to pass the
  // maximum to. The events still need 0.5 to give 0.4 * 0.5 = 0.2.
  adapter.height = 0.5f;
  events.clear();
  limiter.SetNewHeightMax(0.5f);  // no adapters listed: only the own one repeats
  loop.clock().set_time_scale(8);  // 0.25 s of real time is 2 s of game time
  loop.frame(0.25f);
  loop.clock().set_time_scale(1);
  loop.run_frames(3, 0.02f);
  // Only the pair from the call itself is there: the long frame held the repeat back and the short
  // frames after it don't make up for it. The request stays pending in shouldUpdate.
  EXPECT_EQ(events, pairs(1));
  EXPECT_TRUE(limiter.shouldUpdate);
  // A new call gets the repeat going again: one old pair, one from this call and one repeated on
  // the next frame make three.
  limiter.SetNewHeightMax(0.5f);
  loop.frame(0.02f);
  EXPECT_EQ(events, pairs(3));
}

TEST_F(PanelTest, SliderLimiterShowsTheLimitInCentimetres) {
  auto& limiter = scene.create_node("HeightSlider").add_component<SliderLimiter>();
  auto& text = scene.create_node("HeightAmount").add_component<sv::ui::Text>();
  limiter.HeightAmount = &text;
  limiter.SetText(250);
  EXPECT_EQ(text.text, "250 cm");
  limiter.SetText(187.5f);
  EXPECT_EQ(text.text, "187.5 cm");
}

TEST_F(PanelTest, ResizeContainerLocksAndUnlocksEverySizeSlider) {
  auto& a = scene.create_node("Width").add_component<sv::ui::Slider>();
  auto& b = scene.create_node("Height").add_component<sv::ui::Slider>();
  auto& resize = scene.create_node("Panel").add_component<ResizeContainer>();
  resize.sliders = {&a, &b};
  resize.SetClickable(false);
  EXPECT_FALSE(a.interactable);
  EXPECT_FALSE(b.interactable);
  resize.SetClickable(true);
  EXPECT_TRUE(a.interactable);
  EXPECT_TRUE(b.interactable);
}

TEST_F(PanelTest, AlignmentTextNamesTheSurfaceOfTheItemSelectedWhenEnabled) {
  sv::Node& panel = scene.create_node("FinderText");
  auto& text = panel.add_component<sv::ui::Text>();
  auto& helper = panel.add_component<AlignmentTextHelper>();
  helper.text = &text;
  helper.verticalString = "Point at a wall";
  helper.horizontalString = "Point at the floor";
  struct Case {
    const char* alignment;
    const char* shown;
  };
  // Only "vertical" selects the wall text. "both" and an empty alignment fall through to the floor
  // text.
  for (Case k : {Case{"vertical", "Point at a wall"}, Case{"both", "Point at the floor"},
                 Case{"horizontal", "Point at the floor"}, Case{"", "Point at the floor"}}) {
    // The order matters: the item changes while the panel is off, so the old text must survive
    // until the panel is switched on again.
    panel.set_active(false);
    const std::string before = text.text;
    select(k.alignment, false);
    EXPECT_EQ(text.text, before) << k.alignment;  // read only when enabled
    panel.set_active(true);
    EXPECT_EQ(text.text, k.shown) << k.alignment;
  }
}

TEST_F(PanelTest, AnimationPanelIsShownOnlyForAnimatedItems) {
  sv::Node& holder = scene.create_node("ARMenu");
  sv::Node& openClose = scene.create_node("OpenClosePanel");
  auto& p = holder.add_component<AnimationPanel>();
  // The panel shown or hidden is a separate node, not a child of the holder, so its own active
  // flag changes only through the component.
  p.animPanel = &openClose;
  // Going true, false, true covers both showing and hiding, and shows that a hidden panel can come
  // back.
  for (bool animated : {true, false, true}) {
    holder.set_active(false);
    select("vertical", animated);
    holder.set_active(true);
    EXPECT_EQ(openClose.active_self(), animated);
  }
}

TEST(PanelTypes, AreRegisteredWithTheirAuthoredFieldsAndHandlers) {
  register_workspace_types();
  auto& reg = sv::Registry::instance();
  // Field and handler names are looked up as text, so renaming one in a type's registration breaks
  // this table even though everything still compiles.
  struct Want {
    const char* type;
    std::vector<const char*> fields, handlers;
  };
  const Want wants[] = {
      {"AngleController", {"angleUI", "dontDestroyOnLoad"}, {"OnChanged", "SelectAngle"}},
      {"SliderLimiter", {"HeightAmount", "modifies"}, {"SetNewHeightMax", "SetText"}},
      {"ResizeContainer", {"sliders"}, {"SetClickable"}},
      {"AlignmentTextHelper", {"text", "verticalString", "horizontalString"}, {}},
      {"AnimationPanel", {"animPanel"}, {}},
  };
  for (const Want& w : wants) {
    const sv::TypeInfo* t = reg.find(w.type);
    // Must be an assertion that stops the test, since the pointer is dereferenced right below.
    ASSERT_NE(t, nullptr) << w.type;
    for (const char* f : w.fields) EXPECT_NE(t->field(f), nullptr) << w.type << "." << f;
    for (const char* h : w.handlers) EXPECT_NE(t->handler(h), nullptr) << w.type << "." << h;
  }
}

}  // namespace

}  // namespace sv::app
