// The small interface behaviours: page turning, the carousel scale, the following edge,
// timed hiding, enable / disable hooks, the alpha touch threshold and facing a target.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/widgets/AngleTest.h"
#include "app/widgets/DealyAndHide.h"
#include "app/widgets/DeactivateAfterTime.h"
#include "app/widgets/OnEnableScript.h"
#include "app/widgets/Ruler.h"
#include "app/widgets/SetAlphaHitTest.h"
#include "app/widgets/SetLayoutSize.h"
#include "app/widgets/Swiper.h"
#include "app/widgets/menuItemSize.h"
#include "app/widgets/register.h"
#include "engine/core/log.h"
#include "engine/core/node_file.h"
#include "engine/core/require.h"
#include "engine/core/scene.h"
#include "engine/platform/screen.h"
#include "engine/time/clock.h"
#include "engine/time/frame_loop.h"
#include "engine/ui/ui.h"

namespace sv::app {

namespace {

constexpr float kDt = 0.25f;  // exact in binary: times below add up without rounding

// The scene, frame loop and canvas shared by the tests below. The loop is built on the scene, so
// scene has to be declared first; it is then also destroyed last.
struct Screen {
  sv::Scene scene;
  sv::FrameLoop loop{scene};
  sv::Node* canvas = nullptr;

  Screen() {
    sv::set_screen_size(900, 300);
    canvas = &scene.create_node("Canvas");
    sv::ui::add_rect(*canvas);
    canvas->add_component<sv::ui::Canvas>();
  }
  // Without a parent the node goes under the canvas. It gets a default rectangle, which the tests
  // then place.
  sv::Node& child(const char* name, sv::Node* parent = nullptr) {
    sv::Node& n = scene.create_node(name, parent ? parent : canvas);
    sv::ui::add_rect(n);
    return n;
  }
  // Frames of kDt until the game clock reads t.
  void run_to(double t) {
    while (sv::clock().time_precise() + 1e-9 < t) loop.frame(kDt);
  }
};

// Screen is a base, so each TEST_F gets a new scene and frame loop and can call child() and loop
// directly.
struct Widgets : ::testing::Test, Screen {};

// ---- Swiper --------------------------------------------------------------------------

struct SwiperScreen : Screen {
  sv::ui::PagedScrollView* pages = nullptr;
  Swiper* swiper = nullptr;
  std::vector<std::pair<double, int>> turns;  // (game time, page)

  // Builds a scroll view 300 px wide over three pages laid side by side, with a Swiper that turns
  // them. Page changes are logged with the game time at which the view reports them.
  SwiperScreen() {
    sv::Node& view = child("Pages");
    view.get_component<sv::ui::RectTransform>()->size_delta = {300, 100};
    sv::Node& content = child("Content", &view);
    content.get_component<sv::ui::RectTransform>()->size_delta = {900, 100};
    for (int i = 0; i < 3; ++i) {
      auto* r = child("Page", &content).get_component<sv::ui::RectTransform>();
      r->size_delta = {300, 100};
      // Positions count from the middle of the content, so the page centres at -300, 0 and 300
      // fill its 900 px without gaps.
      r->anchored_position = {-300.0f + 300.0f * static_cast<float>(i), 0};
    }
    pages = &view.add_component<sv::ui::PagedScrollView>();
    pages->content = content.get_component<sv::ui::RectTransform>();
    pages->on_page_changed.add_listener(this, [this](const sv::Value& v) {
      turns.emplace_back(sv::clock().time_precise(), sv::value_as_int(v));
    });
    // The Swiper has its own node, so a test can deactivate it without switching off the scroll
    // view.
    sv::Node& n = scene.create_node("Swiper", canvas);
    swiper = &n.add_component<Swiper>();
    // Has to be set before the first frame; a Swiper without its scroll view ends its callback
    // with a null-reference error.
    swiper->scroll = pages;
    swiper->numPages = 3;
  }
};

TEST(Swiper, TurnsToPagesOneTwoZeroOneEveryThreeSecondsFromItsStart) {
  SwiperScreen s;
  s.loop.frame(kDt);  // starts at 0.25
  s.run_to(12.25);
  // Each turn comes 3 s after the one before, counted from the start at 0.25. The view begins on
  // page 0, so the first turn shows page 1, and after page 2 the count wraps to 0 because numPages
  // is 3.
  const std::vector<std::pair<double, int>> want = {{3.25, 1}, {6.25, 2}, {9.25, 0}, {12.25, 1}};
  EXPECT_EQ(s.turns, want) << "one turner at a time, timed from the start";
  EXPECT_EQ(s.swiper->actualPage, 1);
  EXPECT_EQ(s.pages->current_page(), 1);
}

TEST(Swiper, ResumesAfterThePageShownLastThreeSecondsAfterItIsEnabledAgain) {
  struct Case {
    // Plain function pointers are enough, as the lambdas capture nothing and get the Swiper of the
    // current case passed in.
    const char* what;
    void (*off)(Swiper&);
    void (*on)(Swiper&);
  };
  const Case cases[] = {
      {"node deactivated", [](Swiper& s) { s.node().set_active(false); }, [](Swiper& s) { s.node().set_active(true); }},
      {"component disabled", [](Swiper& s) { s.set_enabled(false); }, [](Swiper& s) { s.set_enabled(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so the clock and the page count start over.
    SwiperScreen s;
    s.loop.frame(kDt);
    s.run_to(4.25);  // page 1 shown at 3.25
    c.off(*s.swiper);
    s.run_to(5.0);
    c.on(*s.swiper);
    s.run_to(11.0);
    // Enabling at 5.0 starts a full new wait, so page 2 comes at 8.0 and page 0 at 11.0. A wait
    // left over from the turn at 3.25 would show up as an extra entry at 6.25.
    const std::vector<std::pair<double, int>> want = {{3.25, 1}, {8.0, 2}, {11.0, 0}};
    EXPECT_EQ(s.turns, want);
  }
}

// ---- menuItemSize ----------------------------------------------------------------------

TEST_F(Widgets, MenuEntriesShrinkWithTheirDistanceFromTheScreenCentre) {
  sv::set_screen_size(1081, 400);  // half: 540 whole pixels, so maxDistance 351
  // The scale falls from 1 to 0.8 over 351 px, which is 65 % of 540. At x 715.5 the distance is
  // 175.5, half of that, which gives 0.9; at x 1081 it is 541, beyond the limit, and the scale
  // stays at 0.8. The entries at 189 and 364.5 check the same distances to the left.
  const struct {
    float x, scale;
  } cases[] = {{540, 1}, {891, 0.8f}, {189, 0.8f}, {1081, 0.8f}, {715.5f, 0.9f}, {364.5f, 0.9f}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.x);
    sv::Node& n = child("Entry");
    auto* r = n.get_component<sv::ui::RectTransform>();
    // With both anchors in the bottom-left corner, the anchored position equals the pixel position
    // on the screen.
    r->anchor_min = r->anchor_max = {0, 0};
    r->anchored_position = {c.x, 200};
    auto& m = n.add_component<menuItemSize>();
    loop.frame(0.02f);  // start, then one fixed step
    EXPECT_FLOAT_EQ(m.maxDistance, 351);
    EXPECT_FLOAT_EQ(n.transform().local_scale().x, c.scale);
    // Comparing with a vector made from x alone checks that all three axes get the same scale.
    EXPECT_EQ(n.transform().local_scale(), sv::Vec3(n.transform().local_scale().x));
    sv::destroy_immediate(n);
  }
}

// The arguments are the input range, the output range and the value. In the last case 1 lies half
// a range below 2..4, so the result lies half a range below 10..20, at 5. Limiting the menu scale
// therefore has to happen outside this function.
TEST(MenuItemSize, MapValueMapsLinearlyWithoutClamping) {
  EXPECT_FLOAT_EQ(menuItemSize::MapValue(0, 10, 0, 100, 20), 200);
  EXPECT_FLOAT_EQ(menuItemSize::MapValue(0, 351, 1, 0.8f, 175.5f), 0.9f);
  EXPECT_FLOAT_EQ(menuItemSize::MapValue(2, 4, 10, 20, 1), 5);
}

TEST_F(Widgets, AMenuEntryOnAOnePixelScreenKeepsItsFullSize) {
  // Half of one pixel is 0 in whole pixels, so the distance range is empty and mapping over it
  // would divide by zero. The entry must keep scale 1, although it sits 300 px from the centre.
  sv::set_screen_size(1, 400);
  sv::Node& n = child("Entry");
  n.get_component<sv::ui::RectTransform>()->anchored_position = {300, 0};
  n.add_component<menuItemSize>();
  loop.frame(0.02f);
  EXPECT_EQ(n.transform().local_scale(), sv::Vec3(1));
}

// ---- SetLayoutSize ---------------------------------------------------------------------

TEST_F(Widgets, TheTopEdgeFollowsTheLineEveryFrame) {
  sv::Node& line = child("Line");
  sv::Node& box = child("Box");
  auto* lr = line.get_component<sv::ui::RectTransform>();
  auto* br = box.get_component<sv::ui::RectTransform>();
  lr->anchored_position = {70, 123};
  // Read before the component is added, to show that only the top edge moves and the right edge
  // keeps its place.
  const float right = br->offset_max().x;
  box.add_component<SetLayoutSize>().lineGameObject = &line;
  loop.frame(kDt);
  EXPECT_EQ(br->offset_max(), sv::Vec2(right, 123));
  lr->anchored_position.y = -40;
  loop.frame(kDt);
  // The line's anchored y is taken over as the top offset, negative values included. With the
  // lower edge at -50 the box is then 10 px high.
  EXPECT_EQ(br->offset_max(), sv::Vec2(right, -40));
  EXPECT_EQ(br->offset_min(), sv::Vec2(-50, -50)) << "the lower edge stays";
}

// ---- DealyAndHide ----------------------------------------------------------------------

struct HideScreen : Screen {
  sv::Node* panel = nullptr;
  DealyAndHide* hide = nullptr;
  std::vector<std::pair<double, bool>> hides;  // (game time, node active at the call)

  explicit HideScreen(float seconds) {
    panel = &child("Panel");
    hide = &panel->add_component<DealyAndHide>();
    hide->time = seconds;
    hide->onHide.add_listener(this, [this](const sv::Value&) {
      // Stores whether the node is still active during the call, which shows if the panel is
      // hidden before or after its listeners run.
      hides.emplace_back(sv::clock().time_precise(), panel->active_self());
    });
    // Added after the enable: count on its first enabling too.
    panel->set_active(false);
    // The delay and the listener are set by now, so this activation starts the countdown that the
    // tests measure, at game time 0.
    panel->set_active(true);
  }
};

TEST(DealyAndHide, HidesTimeSecondsAfterTheLastActivation) {
  HideScreen s(2);
  s.run_to(1);
  s.panel->set_active(false);
  s.panel->set_active(true);  // a fresh countdown; the first one is gone
  // The first countdown would have ended at 2 and the second ends at 1 + 2 = 3, so a panel still
  // active here proves that the first was dropped.
  s.run_to(2.75);
  EXPECT_TRUE(s.panel->active_self());
  s.run_to(3);
  EXPECT_FALSE(s.panel->active_self());
  EXPECT_EQ(s.hides, (std::vector<std::pair<double, bool>>{{3, false}})) << "onHide once, after hiding";
  // Twice the whole delay could pass in this stretch; a countdown that ran again after hiding
  // would add a second entry.
  s.run_to(6);
  EXPECT_EQ(s.hides.size(), 1u);
}

TEST(DealyAndHide, CountsGameTime) {
  HideScreen s(1);
  sv::FrameLoop::current()->clock().set_time_scale(0.5f);
  for (int i = 0; i < 7; ++i) s.loop.frame(kDt);  // 1.75 s, game 0.875
  EXPECT_TRUE(s.panel->active_self());
  // The eighth frame brings the game clock to 8 * 0.25 * 0.5 = 1 s. Counted in real time, the
  // panel would have been hidden after the fourth frame.
  s.loop.frame(kDt);
  EXPECT_FALSE(s.panel->active_self());
}

// ---- DeactivateAfterTime ---------------------------------------------------------------

TEST_F(Widgets, ShrinksToNothingAfterATenthOfARealSecondEvenWithTimeStopped) {
  // Game time stands still from here on, so the shrinking can only be driven by real time.
  loop.clock().set_time_scale(0);
  sv::Node& n = child("Splash");
  n.add_component<DeactivateAfterTime>();
  // A power of two, so the frame times add up exactly.
  const float dt = 1.0f / 32;
  for (int i = 0; i < 4; ++i) loop.frame(dt);  // started at 1/32, real 0.125 now
  EXPECT_EQ(n.transform().local_scale(), sv::Vec3(1));
  // Real time since the start was 4/32 - 1/32 = 0.094 s, just under a tenth; this frame makes it
  // 0.125 s.
  loop.frame(dt);
  EXPECT_EQ(n.transform().local_scale(), sv::Vec3(0));
  // Only the scale changes; in spite of the component's name, the node stays active.
  EXPECT_TRUE(n.active_self());
}

// ---- OnEnableScript / OnDisableScript --------------------------------------------------

TEST(EnableHooks, AuthoredBindingsRunWhenThePanelIsShownAndHidden) {
  // The file refers to components by type name, so the types have to be registered before it is
  // loaded.
  register_widgets_types();
  sv::set_screen_size(900, 300);
  sv::Scene scene;
  sv::FrameLoop loop(scene);
  // Both bindings reach the Hint node through its RectTransform, and their fixed arguments are
  // opposite: showing the panel hides the hint, hiding the panel shows it. Panel is loaded
  // inactive, so onEnable must not run yet and the hint is still active after loading.
  auto nodes = sv::load_nodes(scene, R"({"name": "Canvas", "components": [{"type": "RectTransform"}, {"type": "Canvas"}],
    "children": [
      {"name": "Hint", "components": [{"type": "RectTransform"}]},
      {"name": "Panel", "active": false, "components": [{"type": "RectTransform"},
        {"type": "OnEnableScript", "fields": {"onEnable": [
          {"target": {"node": "Hint", "component": "RectTransform"}, "handler": "SetActive", "argument": false}]}},
        {"type": "OnDisableScript", "fields": {"onDisable": [
          {"target": {"node": "Hint", "component": "RectTransform"}, "handler": "SetActive", "argument": true}]}}]}]})");
  ASSERT_TRUE(nodes) << nodes.error().message;
  sv::Node* hint = (*nodes)[0]->find("Hint");
  sv::Node* panel = (*nodes)[0]->find("Panel");
  EXPECT_TRUE(hint->active_self());
  panel->set_active(true);
  EXPECT_FALSE(hint->active_self());
  panel->set_active(false);
  EXPECT_TRUE(hint->active_self());
}

TEST_F(Widgets, EnableAndDisableHooksRunOnEveryChangeAndOnDestruction) {
  sv::Node& n = child("Panel");
  auto& on = n.add_component<OnEnableScript>();
  auto& off = n.add_component<OnDisableScript>();
  int enables = 0, disables = 0;
  // The components were enabled when they were added to the active node, before these listeners
  // existed, so that first enabling is not counted.
  on.onEnable.add_listener(this, [&](const sv::Value&) { ++enables; });
  off.onDisable.add_listener(this, [&](const sv::Value&) { ++disables; });
  n.set_active(false);
  n.set_active(true);
  on.set_enabled(false);
  on.set_enabled(true);
  // The two enables come from reactivating the node and from enabling the component again. Only
  // the node's deactivation counts as a disable so far, since switching the other component leaves
  // this hook alone.
  EXPECT_EQ(enables, 2);
  EXPECT_EQ(disables, 1);
  // The node is active and its hook enabled, so destroying it disables the hook once more and
  // raises the count to 2.
  sv::destroy_immediate(n);
  EXPECT_EQ(disables, 2);
}

// ---- SetAlphaHitTest -------------------------------------------------------------------

TEST_F(Widgets, TouchesOnPixelsBelowTheAlphaPassThroughToWhatLiesBelow) {
  sv::set_screen_size(100, 100);
  // Stretches a node over its whole parent, here the 100 x 100 screen, so both images cover each
  // touch point.
  auto full = [](sv::Node& n) {
    auto* r = n.get_component<sv::ui::RectTransform>();
    r->anchor_min = {0, 0};
    r->anchor_max = {1, 1};
    r->size_delta = {0, 0};
  };
  sv::Node& back = child("Back");
  full(back);
  back.add_component<sv::ui::Image>();
  // Created after Back under the same canvas, so it lies on top and gets the touch unless its
  // alpha lets it through.
  sv::Node& front = child("Front");
  full(front);
  auto& img = front.add_component<sv::ui::Image>();
  auto tex = std::make_shared<sv::Texture>();
  // The four pixels are stretched over 100 px, 25 px each, so the touches at 12.5, 37.5, 62.5 and
  // 87.5 hit their middles.
  tex->image = std::make_shared<sv::Image>(4, 1);
  const std::uint8_t alphas[] = {0, 20, 30, 255};  // 20 / 255 < 0.1 < 30 / 255
  for (int x = 0; x < 4; ++x) tex->image->at(x, 0)[3] = alphas[x];
  img.sprite = std::make_shared<sv::Sprite>();
  img.sprite->texture = tex;
  front.add_component<SetAlphaHitTest>();

  auto hit_at = [&](float x) { return sv::ui::raycast(scene, {x, 50}).node(); };
  EXPECT_EQ(hit_at(12.5f), &front) << "before it starts every pixel takes touches";
  // The component applies its threshold when it starts, which takes a frame.
  loop.frame(kDt);
  EXPECT_EQ(hit_at(12.5f), &back);
  EXPECT_EQ(hit_at(37.5f), &back);
  EXPECT_EQ(hit_at(62.5f), &front);
  EXPECT_EQ(hit_at(87.5f), &front);
}

// ---- AngleTest -------------------------------------------------------------------------

TEST_F(Widgets, FacesTheTargetEveryFrame) {
  // Both nodes are roots outside the canvas, so their positions are world positions.
  sv::Node& self = scene.create_node("Pointer");
  self.transform().set_position({1, 0, 0});
  sv::Node& target = scene.create_node("Target");
  self.add_component<AngleTest>().Target = &target;
  auto forward_near = [&](sv::Vec3 want) {
    sv::Vec3 f = self.transform().forward();
    EXPECT_NEAR(f.x, want.x, 1e-4f);
    EXPECT_NEAR(f.y, want.y, 1e-4f);
    EXPECT_NEAR(f.z, want.z, 1e-4f);
  };
  // The expected direction is the target's position minus (1, 0, 0), brought to length 1: (-3, 0,
  // 0) gives (-4, 0, 0) and so (-1, 0, 0). The order matters, as the last case has no direction of
  // its own and expects the one left by the case before.
  const struct {
    sv::Vec3 at, forward;
  } cases[] = {{{1, 0, 5}, {0, 0, 1}}, {{-3, 0, 0}, {-1, 0, 0}}, {{1, 4, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}}};
  for (auto& c : cases) {  // the last sits on the node: the rotation stays as it was
    target.transform().set_position(c.at);
    loop.frame(kDt);
    forward_near(c.forward);
  }
  // Once the target is gone, the next frame has to leave the rotation as it was.
  sv::destroy_immediate(target);
  loop.frame(kDt);
  forward_near({0, 1, 0});
}

// ---- Ruler -----------------------------------------------------------------------------

TEST(Ruler, CarriesItsAuthoredSettings) {
  register_widgets_types();
  sv::Scene scene;
  EXPECT_EQ(Ruler().color, (sv::Color{1, 0, 0, 1}));
  auto nodes = sv::load_nodes(scene, R"({"name": "R", "children": [{"name": "A"}, {"name": "B"}], "components": [
      {"type": "Ruler", "fields": {"TargetDistance": 2.5, "pointRadius": 0.1, "start": "A", "end": "B",
                                   "preciseData": true, "color": [0, 1, 0, 1]}}]})");
  ASSERT_TRUE(nodes) << nodes.error().message;
  auto* r = (*nodes)[0]->get_component<Ruler>();
  EXPECT_FLOAT_EQ(r->TargetDistance, 2.5f);
  EXPECT_FLOAT_EQ(r->pointRadius, 0.1f);
  // The file gives both ends as node names, and loading turns them into references to the children
  // of that name.
  EXPECT_EQ(r->start.get(), (*nodes)[0]->find("A"));
  EXPECT_EQ(r->end.get(), (*nodes)[0]->find("B"));
  EXPECT_TRUE(r->preciseData);
  EXPECT_EQ(r->color, (sv::Color{0, 1, 0, 1}));
}

// The remaining authored names, read from a screen file.
TEST(WidgetsScreenFile, ReadsEveryAuthoredField) {
  register_widgets_types();
  sv::set_screen_size(900, 300);
  sv::Scene scene;
  sv::FrameLoop loop(scene);
  // The name "Pages" is used for fields of different types: Swiper's scroll takes the
  // PagedScrollView on that node, while lineGameObject and Target take the node itself.
  auto nodes = sv::load_nodes(scene, R"({"name": "Canvas", "components": [{"type": "RectTransform"}, {"type": "Canvas"}],
    "children": [
      {"name": "Pages", "components": [{"type": "RectTransform"}, {"type": "PagedScrollView"},
        {"type": "Swiper", "fields": {"scroll": "Pages", "numPages": 4, "actualPage": 2}}]},
      {"name": "Entry", "components": [{"type": "RectTransform"},
        {"type": "menuItemSize", "fields": {"maxScale": 1.2, "minScale": 0.5, "percent": 50}},
        {"type": "SetLayoutSize", "fields": {"lineGameObject": "Pages"}},
        {"type": "DealyAndHide", "fields": {"time": 4}},
        {"type": "DeactivateAfterTime"},
        {"type": "Image"},
        {"type": "SetAlphaHitTest", "fields": {"alphaVal": 0.3}},
        {"type": "AngleTest", "fields": {"Target": "Pages"}}]}]})");
  ASSERT_TRUE(nodes) << nodes.error().message;
  sv::Node* pages = (*nodes)[0]->find("Pages");
  sv::Node* entry = (*nodes)[0]->find("Entry");
  auto* sw = pages->get_component<Swiper>();
  EXPECT_EQ(sw->scroll.get(), pages->get_component<sv::ui::PagedScrollView>());
  EXPECT_EQ(sw->numPages, 4);
  EXPECT_EQ(sw->actualPage, 2);
  auto* m = entry->get_component<menuItemSize>();
  EXPECT_FLOAT_EQ(m->maxScale, 1.2f);
  EXPECT_FLOAT_EQ(m->minScale, 0.5f);
  EXPECT_FLOAT_EQ(m->percent, 50);
  // The file does not set rect, and no frame has run, so the component must already have found its
  // own RectTransform during loading.
  EXPECT_EQ(m->rect.get(), entry->get_component<sv::ui::RectTransform>()) << "its own rectangle";
  EXPECT_EQ(entry->get_component<SetLayoutSize>()->lineGameObject.get(), pages);
  EXPECT_FLOAT_EQ(entry->get_component<DealyAndHide>()->time, 4);
  EXPECT_NE(entry->get_component<DeactivateAfterTime>(), nullptr);
  EXPECT_FLOAT_EQ(entry->get_component<SetAlphaHitTest>()->alphaVal, 0.3f);
  EXPECT_EQ(entry->get_component<AngleTest>()->Target.get(), pages);
}

// ---- missing authored references --------------------------------------------------------

// Each frame's callback of a widget without its reference ends at the reference: the
// engine's null-reference error is logged once, naming the component and field, and the
// other components' updates still run every frame.
TEST(MissingReferences, EndThatCallbackOnlyAndAreLoggedOnce) {
  // Counts the frames in which its update ran, to show that an error in another component does not
  // cut the frame short.
  struct Counter : sv::Component {
    int updates = 0;
    void update() override { ++updates; }
  };
  const struct {
    const char* field;
    std::function<void(sv::Node&)> add;
  } cases[] = {
      {"AngleTest.Target", [](sv::Node& n) { n.add_component<AngleTest>(); }},
      {"SetLayoutSize.lineGameObject", [](sv::Node& n) { n.add_component<SetLayoutSize>(); }},
      {"Swiper.scroll", [](sv::Node& n) { n.add_component<Swiper>(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    // What has been logged already is remembered beyond a single scene, so each case clears it to
    // get its own first message.
    sv::reset_null_reference_log();
    // Declared before the Screen, so it captures from the scene's creation until after its
    // destruction.
    sv::LogCapture log;
    Screen s;
    c.add(s.child("Broken"));
    auto& counter = s.child("Other").add_component<Counter>();
    // A Swiper starts at 0.25 and wakes at 3.25 and 6.25, so it meets the missing reference twice,
    // and the second time must stay silent.
    for (int i = 0; i < 28; ++i) s.loop.frame(kDt);  // 7 s: the page turner wakes twice
    EXPECT_EQ(counter.updates, 28);
    const std::string line = std::string("NullReferenceException: ") + c.field + " is not set";
    const std::string& text = log.text();
    const std::size_t first = text.find(line);
    ASSERT_NE(first, std::string::npos) << text;
    // Searches again from just behind the first match, so a repeated message would be found.
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << "logged once: " << text;
    EXPECT_NE(text.find("(on Canvas/Broken)", first), std::string::npos) << text;
  }
}

}  // namespace

}  // namespace sv::app
