// The application controller: menu screens, edit modes, size scales, the event hub, the
// colour category, the help timer, tracking reset and the model's removal.
#include <gtest/gtest.h>

#include <limits>

#include <memory>
#include <string>
#include <vector>

#include "app/bundles/BundleWorkers.h"
#include "app/catalogue/records.h"
#include "app/workspace/ARController.h"
#include "app/sizing/centimetres.h"
#include "app/workspace/ShareConfiguration.h"
#include "app/workspace/EditorARController.h"
#include "app/workspace/ModifySize.h"
#include "app/workspace/PlaneHit.h"
#include "app/workspace/panel_hooks.h"
#include "engine/ar/camera.h"
#include "engine/ar/session.h"
#include "engine/ar/tracking.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/render/image.h"
#include "tests/workspace/controller_fixture.h"

namespace sv::app {

namespace {

using wstest::EventLog;
using wstest::HookRecorder;
using wstest::Workspace;

// ---- SetMenu -------------------------------------------------------------------------

// 1 shown, 0 hidden, -1 left as it was; order: categories, main, ar, blur, gallery.
struct MenuCase {
  int state;
  int expect[5];
};

// States 0 to 3 have a screen layout. 7 and -1 have none: they must leave all five nodes alone and
// still be stored in menuState.
TEST(ControllerSetMenu, ShowsAndHidesTheScreensAndStoresTheValue) {
  const MenuCase cases[] = {
      {0, {0, 1, 0, 0, 0}},    {1, {1, 0, 0, 0, 0}},    {2, {0, 0, 1, 1, 0}},
      {3, {0, 0, 0, -1, 1}},   {7, {-1, -1, -1, -1, -1}}, {-1, {-1, -1, -1, -1, -1}},
  };
  // Running each case from both starting points separates "hidden" from "left alone". State 3 has
  // -1 for the blur panel, so the panel has to end shown in one run and hidden in the other.
  for (const MenuCase& mc : cases)
    for (bool before : {true, false}) {
      SCOPED_TRACE("state " + std::to_string(mc.state) + (before ? " from all shown" : " from all hidden"));
      Workspace w;
      sv::Node* screens[] = {w.categoriesMenu, w.mainMenu, w.arMenu, w.blurPanel, w.galleryMenu};
      for (sv::Node* s : screens) s->set_active(before);
      w.c->SetMenu(mc.state);
      for (int i = 0; i < 5; ++i) {
        // A negative entry expects the starting visibility; otherwise 1 means shown and 0 hidden.
        bool want = mc.expect[i] < 0 ? before : mc.expect[i] == 1;
        EXPECT_EQ(screens[i]->active_self(), want) << screens[i]->name();
      }
      EXPECT_EQ(static_cast<int>(w.c->menuState), mc.state);
    }
}

// Both calls act on one workspace, so the second has to undo what the first one showed rather than
// merely show its own screen.
TEST(ControllerSetMenu, MainAfterGalleryHidesTheGallery) {
  Workspace w;
  w.c->SetMenu(MenuState::GALLERY);
  EXPECT_TRUE(w.galleryMenu->active_self());
  w.c->SetMenu(MenuState::MAIN);
  EXPECT_FALSE(w.galleryMenu->active_self());
  EXPECT_TRUE(w.mainMenu->active_self());
  EXPECT_EQ(w.c->menuState, MenuState::MAIN);
}

// ---- SetState ------------------------------------------------------------------------

struct StateCase {
  ARState state;
  bool share, group, positioning, sizing, colouring;
  int toggle;  // which toggle is on afterwards: 0 move, 1 size, 2 colour, -1 as before
  bool moveEnabled;
};

// The starting state contradicts each case somewhere, so a mode that forgets to hide a part,
// switch a toggle or stop placement is caught.
TEST(ControllerSetState, RebuildsThePanelFromTheRequestedMode) {
  const StateCase cases[] = {
      {ARState::MOVE, false, true, true, false, false, 0, true},
      {ARState::SIZE, false, true, false, true, false, 1, false},
      {ARState::COLOR, false, true, false, false, true, 2, false},
      {ARState::VIEW, true, false, false, false, false, -1, false},
  };
  for (const StateCase& sc : cases) {
    SCOPED_TRACE("state " + std::to_string(static_cast<int>(sc.state)));
    Workspace w;
    // Everything visible, the share panel too, the size toggle on and placement running.
    for (auto* list : {&w.positioning, &w.sizing, &w.colouring})
      for (sv::Node* n : *list) n->set_active(true);
    w.sharePanel->set_active(true);
    // The group starts hidden, so the three editing modes have to bring it back, while VIEW has to
    // leave it down.
    w.toggles->node().set_active(false);
    // The silent setters matter here: a normal change would run the bound mode handler and rebuild
    // the panel before SetState is called.
    w.sizeToggle->set_is_on_without_notify(true);
    w.moveToggle->set_is_on_without_notify(false);
    w.planeHit->moveEnabled = true;

    w.c->SetState(sc.state);

    EXPECT_EQ(w.sharePanel->active_self(), sc.share);
    EXPECT_EQ(w.toggles->node().active_self(), sc.group);
    for (sv::Node* n : w.positioning) EXPECT_EQ(n->active_self(), sc.positioning) << n->name();
    for (sv::Node* n : w.sizing) EXPECT_EQ(n->active_self(), sc.sizing) << n->name();
    for (sv::Node* n : w.colouring) EXPECT_EQ(n->active_self(), sc.colouring) << n->name();
    // VIEW leaves the toggles alone, so its -1 becomes 1, the size toggle switched on during
    // setup.
    int on = sc.toggle < 0 ? 1 : sc.toggle;
    EXPECT_EQ(w.moveToggle->is_on(), on == 0);
    EXPECT_EQ(w.sizeToggle->is_on(), on == 1);
    EXPECT_EQ(w.colorToggle->is_on(), on == 2);
    EXPECT_EQ(w.planeHit->moveEnabled, sc.moveEnabled);
    // hasMenu follows the colour menu: set by COLOR and clear after the other three modes.
    EXPECT_EQ(w.c->hasMenu, sc.state == ARState::COLOR);
  }
}

TEST(ControllerSetState, ColourMenuSlidesInOnceAndOutOnce) {
  Workspace w;
  // Advancing by zero lets the animator act on a pending trigger without any time passing.
  auto step = [&] { w.menu->advance(0); };
  w.c->SetState(ARState::COLOR);
  step();
  EXPECT_EQ(w.menu->current_state_name(), "shown");
  w.c->SetState(ARState::COLOR);
  step();
  // A second "menuon" would stay pending: no transition leaves "shown" on it.
  EXPECT_FALSE(w.menu->is_trigger_set("menuon"));
  w.c->SetState(ARState::SIZE);
  step();
  EXPECT_EQ(w.menu->current_state_name(), "hidden");
  // The colour parts are hidden by the mode change itself, with no frame run in between.
  for (sv::Node* n : w.colouring) EXPECT_FALSE(n->active_self());
  // The menu is already out, so a second SIZE must not raise "menuoff" again. A leftover trigger
  // would close the menu as soon as it was next opened.
  w.c->SetState(ARState::SIZE);
  step();
  EXPECT_FALSE(w.menu->is_trigger_set("menuoff"));
  EXPECT_FALSE(w.c->hasMenu);
}

TEST(ControllerSetState, SizeKeepsVisibleSizePartsUpAndPlacementOff) {
  Workspace w;
  // A hide followed by a show would leave the node active and pass a plain visibility check. The
  // recorder sees the hooks in between.
  auto& rec = w.sizing[0]->add_component<HookRecorder>();
  w.c->SetState(ARState::SIZE);
  ASSERT_TRUE(w.sizing[0]->active_self());
  // The counts restart after the first switch to SIZE, so what follows measures the repeated call
  // alone.
  rec.enables = rec.disables = 0;
  w.c->SetState(ARState::SIZE);
  EXPECT_EQ(rec.disables, 0);
  EXPECT_EQ(rec.enables, 0);
  EXPECT_FALSE(w.planeHit->moveEnabled);
}

TEST(ControllerSetState, ViewThenAnotherModeShowsTheToggleGroupAgain) {
  Workspace w;
  // Finish is recognised by the marks of VIEW, share panel up and toggle group down, and Edit by
  // those of MOVE.
  w.c->Finish();
  EXPECT_FALSE(w.toggles->node().active_self());
  EXPECT_TRUE(w.sharePanel->active_self());
  w.c->Edit();
  EXPECT_TRUE(w.toggles->node().active_self());
  EXPECT_FALSE(w.sharePanel->active_self());
  EXPECT_TRUE(w.moveToggle->is_on());
}

TEST(ControllerSetState, ModeHandlersSetThePlacementFlags) {
  Workspace w;
  w.planeHit->positioned = true;
  w.c->ToggleMove(false);  // an "off" does nothing
  EXPECT_TRUE(w.planeHit->positioned);
  // The two flags move in opposite directions. Move mode clears positioned and sets moveEnabled;
  // size mode sets positioned and clears moveEnabled. The sequence therefore drives both flags
  // both ways.
  w.c->ToggleMove(true);
  EXPECT_FALSE(w.planeHit->positioned);
  EXPECT_TRUE(w.planeHit->moveEnabled);
  w.c->ToggleSize(true);
  EXPECT_TRUE(w.planeHit->positioned);
  EXPECT_FALSE(w.planeHit->moveEnabled);
  EXPECT_TRUE(w.sizeToggle->is_on());
  w.c->ToggleColor(true);
  EXPECT_TRUE(w.colorToggle->is_on());
  // EnableMove and DisableMove change moveEnabled directly, with no mode change needed.
  w.c->EnableMove();
  EXPECT_TRUE(w.planeHit->moveEnabled);
  w.c->DisableMove();
  EXPECT_FALSE(w.planeHit->moveEnabled);
}

// A tap on a mode toggle goes through its binding to the mode handler.
TEST(ControllerSetState, ToggleTapSwitchesTheMode) {
  Workspace w;
  w.c->SetStateMove();
  // This setter notifies, so on_value_changed runs the binding that the fixture added, which calls
  // ToggleSize by name.
  w.sizeToggle->set_is_on(true);
  for (sv::Node* n : w.sizing) EXPECT_TRUE(n->active_self());
  for (sv::Node* n : w.positioning) EXPECT_FALSE(n->active_self());
  EXPECT_TRUE(w.planeHit->positioned);
}

// ---- SetSlider and the size adapters ---------------------------------------------------

struct SliderCase {
  // Limits are whole centimetres, while the sizes and the expected scales are metres. The scale is
  // the limit cut down to whole metres, less the given size: 250 becomes 2, and 2 - 1.2 = 0.8.
  int maxWidth, maxHeight;
  float width, height;
  float expectWidth, expectHeight;
};

TEST(ControllerSetSlider, GivesEveryAdapterWholeMetreScales) {
  // The last row covers the low end. 99 cm counts as 0 metres, so the width scale is 0 - 0.5 =
  // -0.5 and is not held at zero, while 199 cm counts as 1 and gives 1 - 0.25 = 0.75.
  const SliderCase cases[] = {
      {250, 150, 1.2f, 0.8f, 0.8f, 0.2f},  // 2 and 1 whole metres, not 2.5 and 1.5
      {300, 200, 0.5f, 0.5f, 2.5f, 1.5f},
      {99, 199, 0.5f, 0.25f, -0.5f, 0.75f},
  };
  for (const SliderCase& sc : cases) {
    Workspace w;
    auto it = std::make_shared<item>();
    it->maxWidth = sc.maxWidth;
    it->maxHeight = sc.maxHeight;
    w.c->item = it;
    w.c->SetSlider(sc.width, sc.height);
    // Each adapter receives both scales, not just the one for its own slider.
    for (ModifySize* m : {w.widthAdapter, w.heightAdapter}) {
      // A tolerance is needed because values such as 1.2f have no exact binary form.
      EXPECT_NEAR(m->width, sc.expectWidth, 1e-6) << sc.maxWidth;
      EXPECT_NEAR(m->height, sc.expectHeight, 1e-6) << sc.maxHeight;
    }
    // currentHeight ends up with the same value as the adapters' height scale.
    EXPECT_NEAR(w.c->currentHeight, sc.expectHeight, 1e-6);
  }
}

TEST(ControllerSetSlider, WithoutAdaptersWritesNothing) {
  Workspace w;
  w.c->item = std::make_shared<item>();
  w.c->item->maxHeight = 300;
  w.c->modifySizes.clear();
  // A marker value. With a 300 cm limit and a height of 1 the scale would be 3 - 1 = 2, so 42
  // surviving proves that nothing was written.
  w.c->currentHeight = 42;
  w.c->SetSlider(1, 1);
  EXPECT_EQ(w.c->currentHeight, 42);
}

TEST(ControllerSizeEvents, WidthMoveRaisesMetricThenRaw) {
  Workspace w;
  EventLog ev;
  ev.attach(*w.c);
  // The adapter's width is a scale and the argument a slider position. The metric event carries
  // their product, 0.8 x 0.5 = 0.4, and the raw event carries the position. The list comparison
  // also fixes their order.
  w.widthAdapter->width = 0.8f;
  w.widthAdapter->SetWidth(0.5f);
  EXPECT_EQ(ev.lines, (std::vector<std::string>{"OnWidthSet 0.4", "OnRAWWidthSet 0.5"}));
}

TEST(ControllerSizeEvents, HeightRepeatUsesTheStoredPosition) {
  Workspace w;
  EventLog ev;
  ev.attach(*w.c);
  // The call without an argument reuses the last position with the current scale. Before any
  // position is stored it gives 0.9 x 0 = 0; then 0.9 x 0.4 = 0.36; after the scale drops to 0.5,
  // 0.5 x 0.4 = 0.2 while the raw value stays 0.4.
  w.heightAdapter->height = 0.9f;
  w.heightAdapter->SetHeight();  // nothing stored yet
  w.heightAdapter->SetHeight(0.4f);
  w.heightAdapter->height = 0.5f;
  w.heightAdapter->SetHeight();
  EXPECT_EQ(ev.lines, (std::vector<std::string>{"OnHeightSet 0", "OnRAWHeightSet 0", "OnHeightSet 0.36",
                                                "OnRAWHeightSet 0.4", "OnHeightSet 0.2", "OnRAWHeightSet 0.4"}));
}

// Raw sizes from anywhere (a script, a stored state, a slider) are held to the slider's range
// where they enter; one that is not a number raises nothing at all.
TEST(ControllerSizeEvents, RawSizesAreClampedToTheSliderAndNaNIsRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in;
    std::vector<std::string> width, height;
  };
  // The position is clamped before it is multiplied, so 2 becomes 1 and the metric value 0.8 x 1 =
  // 0.8, not 1.6. Infinity ends at the same limit. NaN expects empty lists: neither event may be
  // raised.
  const Case cases[] = {
      {0.5f, {"OnWidthSet 0.4", "OnRAWWidthSet 0.5"}, {"OnHeightSet 0.4", "OnRAWHeightSet 0.5"}},
      {-1.0f, {"OnWidthSet 0", "OnRAWWidthSet 0"}, {"OnHeightSet 0", "OnRAWHeightSet 0"}},
      {2.0f, {"OnWidthSet 0.8", "OnRAWWidthSet 1"}, {"OnHeightSet 0.8", "OnRAWHeightSet 1"}},
      {inf, {"OnWidthSet 0.8", "OnRAWWidthSet 1"}, {"OnHeightSet 0.8", "OnRAWHeightSet 1"}},
      {nan, {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.in);
    Workspace w;
    EventLog ev;
    ev.attach(*w.c);
    w.widthAdapter->width = 0.8f;
    w.widthAdapter->SetWidth(k.in);
    EXPECT_EQ(ev.lines, k.width);
    ev.lines.clear();
    w.heightAdapter->height = 0.8f;
    w.heightAdapter->SetHeight(k.in);
    EXPECT_EQ(ev.lines, k.height);
    ev.lines.clear();
    // The raisers themselves, as a script or a binding calls them.
    w.c->SetRAWWidth(k.in);
    w.c->SetRAWHeight(k.in);
    std::vector<std::string> raw;
    // The raw raisers send no metric event, so the second entry of each pair is expected. For NaN
    // both lists are empty and so is this one.
    if (!k.width.empty()) raw = {k.width[1], k.height[1]};
    EXPECT_EQ(ev.lines, raw);
    ev.lines.clear();
    // The metric raisers refuse NaN as well. This is checked on every pass, whatever the input of
    // the case.
    w.c->SetWidth(nan);
    w.c->SetHeight(nan);
    EXPECT_TRUE(ev.lines.empty());
  }
}

// An awning made the height slider whole steps 0..5: its raw height is held to those.
TEST(ControllerSizeEvents, RawHeightFollowsTheRangeTheSliderHasNow) {
  Workspace w;
  // The fixture gives the slider node no Slider component, and this one is added after the
  // controller was wired. The range must therefore be looked up when the raw height is set, not
  // kept from earlier.
  auto& slider = w.heightSlider->add_component<sv::ui::Slider>();
  slider.set_max_value(5);
  EventLog ev;
  ev.attach(*w.c);
  // With the range now 0 to 5, 4 passes unchanged, 7 comes back as 5 and -2 as 0. A fixed range of
  // 0 to 1 would turn the 4 into a 1.
  w.c->SetRAWHeight(4);
  w.c->SetRAWHeight(7);
  w.c->SetRAWHeight(-2);
  EXPECT_EQ(ev.lines, (std::vector<std::string>{"OnRAWHeightSet 4", "OnRAWHeightSet 5", "OnRAWHeightSet 0"}));
}

// Every label of the panel is total: sizes that are not numbers or far out of range read
// as whole numbers, never as an overflowed conversion.
TEST(SizeText, LabelsAreTotal) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Fractions are cut off, not rounded: 250.9 reads as 250.
  EXPECT_EQ(SizeLabel(250.9f, 120.2f), "250 x 120\ncm");
  // NaN and infinity both read as 0, and the other number on the label is unaffected.
  EXPECT_EQ(SizeLabel(nan, 100), "0 x 100\ncm");
  EXPECT_EQ(SizeLabel(100, -inf), "100 x 0\ncm");
  // Finite values beyond the range stop at plus or minus 1000000000. Converting 1e30 straight to
  // an integer type would be undefined behaviour.
  EXPECT_EQ(SizeLabel(1e30f, -1e30f), "1000000000 x -1000000000\ncm");
  EXPECT_EQ(WidthLabel(nan), "0 cm");
  // Cutting off also holds just below a whole number: 399.99 stays 399.
  EXPECT_EQ(WidthLabel(399.99f), "399 cm");
}

// What a shared picture says of the size: the label's numbers; for an awning width x its
// arms' projection (its height slider counts arm-length steps, not the item's height range).
TEST(ShareConfiguration, AnAwningIsWidthByProjection) {
  struct Case {
    const char* label;
    int projection;
    float rawHeight;
    long width, height;
    bool hasProjection;
  };
  // In the second row the label has no height at all, so 300 can come from the projection alone.
  // In the third, label and projection agree on 250.
  const Case cases[] = {
      {"160 x 130\ncm", 0, 0.5f, 160, 130, false},  // a blind: its label
      {"400 cm", 300, 3, 400, 300, true},            // the arm awning: width only on its label
      {"550 x 250\ncm", 250, 2, 550, 250, true},     // the full-cassette awning
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    Workspace w;
    auto it = std::make_shared<item>();
    it->name = "Product";
    // The item's range is chosen so that the label is seen to win: the blind's 160 x 130 lies
    // below both minimums and must come back unchanged.
    it->minWidth = 200;
    it->maxWidth = 600;
    it->minHeight = 150;
    it->maxHeight = 400;
    w.c->item = it;
    w.c->sizeText->set_text(k.label);
    // Reading the raw height as a fraction of the item's range would give 150 + 0.5 x 250 = 275
    // for the blind and 150 + 3 x 250 = 900 for the arm awning. The expected 130 and 300 rule that
    // out.
    w.c->rawHeight = k.rawHeight;
    // Zero stands for "no projection", and the optional in the result must then be empty.
    w.c->projectionCm = k.projection;
    auto cfg = CurrentConfiguration(*w.c);
    // An assertion rather than an expectation, because the lines below dereference the result.
    ASSERT_TRUE(cfg);
    EXPECT_EQ(cfg->widthCm, k.width);
    EXPECT_EQ(cfg->heightCm, k.height);
    EXPECT_EQ(cfg->projectionCm.has_value(), k.hasProjection);
    if (k.hasProjection) {
      EXPECT_EQ(*cfg->projectionCm, k.projection);
    }
  }
}

// ---- colour, texture and arrow events --------------------------------------------------

TEST(ControllerColours, SetColorRoutesByCategory) {
  // Category 1 goes to the first colour event and 2 to the second. 0 and 3 lie just outside and
  // must raise neither.
  for (int category : {1, 2, 0, 3}) {
    Workspace w;
    std::vector<std::string> got;
    // Red alone is enough to identify the swatch. 0.25 is exact in binary, so the text is always
    // 0.250000.
    w.c->OnFirstSet.add(&got, "first", [&](sv::Color col) { got.push_back("first " + std::to_string(col.r)); });
    w.c->OnSecondSet.add(&got, "second", [&](sv::Color col) { got.push_back("second " + std::to_string(col.r)); });
    auto& swatch = w.scene.create_node("Swatch").add_component<sv::ui::Image>();
    swatch.color = {0.25f, 0.5f, 0.75f, 1};
    w.c->colorCategory = category;
    w.c->SetColor(&swatch);
    std::vector<std::string> want;
    if (category == 1) want = {"first 0.250000"};
    if (category == 2) want = {"second 0.250000"};
    EXPECT_EQ(got, want) << "category " << category;
  }
}

TEST(ControllerColours, TexturesArrowsAndNoSubscribers) {
  Workspace w;
  auto tex = std::make_shared<sv::Texture>();
  auto sprite = std::make_shared<sv::Sprite>();
  // The image holds its texture through a sprite, so the calls that take an image have to go
  // through it to reach the texture.
  sprite->texture = tex;
  auto& swatch = w.scene.create_node("Swatch").add_component<sv::ui::Image>();
  swatch.sprite = sprite;

  // Nothing subscribed: every raiser is a no-op.
  w.c->SetTexture(tex);
  w.c->SetInnerTexture(&swatch);
  w.c->UpClick();
  w.c->SetWidth(1);

  std::vector<std::string> got;
  // Pointers are compared, so a copy of the texture would be logged as "?" and fail.
  w.c->OnThirdSet.add(&got, "third", [&](std::shared_ptr<sv::Texture> t) { got.push_back(t == tex ? "third" : "?"); });
  w.c->OnInnerTextureSet.add(&got, "inner",
                             [&](std::shared_ptr<sv::Texture> t) { got.push_back(t == tex ? "inner" : "?"); });
  for (auto* ev : {&w.c->OnUpClicked, &w.c->OnDownClicked, &w.c->OnInClicked, &w.c->OnOutClicked}) {
    std::string name = ev == &w.c->OnUpClicked ? "up" : ev == &w.c->OnDownClicked ? "down" : ev == &w.c->OnInClicked ? "in" : "out";
    // The name is captured by value because it ends with each pass of the loop, while the handler
    // runs later.
    ev->add(&got, "arrow", [&got, name] { got.push_back(name); });
  }
  w.c->SetTexture(tex);
  w.c->SetTextureOfImage(&swatch);
  w.c->SetInnerTexture(&swatch);
  w.c->OutClick();
  w.c->InClick();
  w.c->DownClick();
  w.c->UpClick();
  // "third" appears twice because SetTexture and SetTextureOfImage raise the same event. The
  // arrows are clicked in a different order from the one they were subscribed in, so a swapped
  // pair would show.
  EXPECT_EQ(got, (std::vector<std::string>{"third", "third", "inner", "out", "in", "down", "up"}));
}

// Colour pickers that record when they are refreshed and which category they then see.
struct RefreshLog {
  // One list shared by the three kinds of fake, so the order between rows, selectors and the inner
  // row can be compared as well.
  std::vector<std::string> lines;
};
class FakeRow : public RalGroupHook {
 public:
  // Must be set before the controller refreshes the row, since Refresh writes through it without a
  // null check.
  RefreshLog* log = nullptr;
  // The category is read back through the controller at the moment of the refresh. The "2" in the
  // expected lines therefore shows that the new category is stored before the first picker hears
  // of it.
  void Refresh() override { log->lines.push_back("row " + name() + " " + std::to_string(ARController::Instance()->GetColorCategory())); }
};
class FakeSelector : public RALSelectorHook {
 public:
  RefreshLog* log = nullptr;
  void Check() override { log->lines.push_back("selector " + name()); }
};
class FakeInner : public InnerTextureGroupHook {
 public:
  RefreshLog* log = nullptr;
  void Refresh() override { log->lines.push_back("inner " + name()); }
};

TEST(ControllerColours, SetColorCategoryRefreshesPickersSelectorsThenInnerRow) {
  Workspace w;
  RefreshLog log;
  // Two rows and two selectors, so the test also fixes that each list is walked from front to
  // back.
  for (const char* n : {"r7", "r9"}) {
    auto& r = w.scene.create_node(n).add_component<FakeRow>();
    r.log = &log;
    w.c->ralGroups.emplace_back(&r);
  }
  for (const char* n : {"s7", "s9"}) {
    auto& s = w.scene.create_node(n).add_component<FakeSelector>();
    s.log = &log;
    w.c->ralSelectors.emplace_back(&s);
  }
  auto& inner = w.scene.create_node("in").add_component<FakeInner>();
  inner.log = &log;
  w.c->innerTextureGroup = &inner;
  EXPECT_EQ(w.c->GetColorCategory(), 1);
  w.c->SetColorCategory(2);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"row r7 2", "row r9 2", "selector s7", "selector s9", "inner in"}));
  EXPECT_EQ(w.c->GetColorCategory(), 2);
}

TEST(ControllerColours, CloseColorsHidesEveryPopUp) {
  std::vector<std::string> log;  // outlives the scene, whose teardown still reports
  Workspace w;
  for (const char* n : {"PopA", "PopB"}) {
    sv::Node& p = w.scene.create_node(n);
    // The log is handed over after the component is added, so the enable on creation finds a null
    // log and the list starts with the hides.
    p.add_component<HookRecorder>().log = &log;
    w.c->colorsToClose.emplace_back(&p);
  }
  w.c->CloseColors();
  EXPECT_EQ(log, (std::vector<std::string>{"disable PopA", "disable PopB"}));
}

// ---- help timer and surfaces -----------------------------------------------------------

item bundle_item() {
  // An item with a bundle and both sizes switched on, used to start the help timer through
  // ItemClicked. minHeight is left at its default.
  item it;
  it.name = "Awning";
  it.assetName = "Awning";
  it.assetBundleName = "awning";
  it.directory = "awnings";
  it.width = it.height = true;
  it.minWidth = 100;
  it.maxWidth = 400;
  it.maxHeight = 300;
  return it;
}

TEST(ControllerHelpTimer, SurfaceFoundWithinSixSecondsKeepsTheHelpHidden) {
  Workspace w;
  // Start-up runs in this frame and switches to the main screen. It has to be over before the
  // click, or it would act on top of the opened item.
  w.frames(1);
  w.c->ItemClicked(bundle_item());
  EXPECT_TRUE(w.finderUI->active_self());
  w.run_for(3);
  w.c->PlaneFound();
  EXPECT_FALSE(w.finderUI->active_self());
  EXPECT_TRUE(w.c->hasPlane);
  // Three seconds plus ten passes the six-second mark by far, so a timer that ignored the found
  // surface would have shown the help by now.
  w.run_for(10);
  EXPECT_FALSE(w.helpPopup->active_self());
}

TEST(ControllerHelpTimer, NoSurfaceShowsTheHelpAfterSixSeconds) {
  Workspace w;
  // Hidden by hand, so that the check before six seconds depends on the timer alone.
  w.helpPopup->set_active(false);
  w.frames(1);
  w.c->ItemClicked(bundle_item());
  // 5.8 s and then 0.4 s more, 6.2 in total, bracket the limit with room for the 0.1 s frames.
  w.run_for(5.8);
  EXPECT_FALSE(w.helpPopup->active_self());
  w.run_for(0.4);
  EXPECT_TRUE(w.helpPopup->active_self());
  // A surface found later hides it; a reset does not bring it back.
  w.c->PlaneFound();
  // The item is opened again with a surface already known. The seven seconds that follow would be
  // enough for a restarted timer to run out.
  w.c->ItemClicked(bundle_item());
  sv::LogCapture quiet;
  w.c->ResetTracking();
  w.run_for(7);
  EXPECT_FALSE(w.helpPopup->active_self());
}

// A tracking service that records what the controller asks of it.
class RecordingTracking final : public sv::ArTracking {
 public:
  // Distinct ids for two planes and one cloud let a recorded line name exactly which one was
  // switched.
  RecordingTracking() {
    planes_.resize(2);
    planes_[0].id = 11;
    planes_[1].id = 12;
    clouds_.resize(1);
    clouds_[0].id = 21;
  }
  std::vector<std::string> calls;
  sv::ArCamera& camera() override { return camera_; }
  const sv::ArCamera& camera() const override { return camera_; }
  void update(float) override {}
  // Reports no hit and empties the caller's list, so results of an earlier cast cannot linger.
  bool raycast_ray(const sv::Ray&, std::vector<sv::ArHit>& hits, sv::TrackableType) const override {
    hits.clear();
    return false;
  }
  const sv::ArPlane* plane(sv::TrackableId) const override { return nullptr; }
  const std::vector<sv::ArPlane>& planes() const override { return planes_; }
  const std::vector<sv::ArPointCloud>& point_clouds() const override { return clouds_; }
  // Switching all planes at once is logged in other words than switching one by id, so the test
  // can tell which way the controller took.
  void set_planes_visible(bool v) override { calls.push_back(std::string("planes ") + (v ? "on" : "off")); }
  bool set_plane_visible(sv::TrackableId id, bool v) override {
    calls.push_back("plane " + std::to_string(id) + (v ? " on" : " off"));
    return true;
  }
  bool planes_visible() const override { return true; }
  void set_points_visible(bool v) override { calls.push_back(std::string("points ") + (v ? "on" : "off")); }
  bool set_point_cloud_visible(sv::TrackableId id, bool v) override {
    calls.push_back("cloud " + std::to_string(id) + (v ? " on" : " off"));
    return true;
  }
  bool points_visible() const override { return true; }
  // Emptying the lists means that a loop over planes or clouds run after the reset would record
  // nothing. The order of the controller's steps is thus checked by the lines being there at all.
  void reset() override {
    calls.push_back("reset");
    planes_.clear();
    clouds_.clear();
  }

 private:
  sv::ArCamera camera_;
  std::vector<sv::ArPlane> planes_;
  std::vector<sv::ArPointCloud> clouds_;
};

TEST(ControllerTracking, ResetShowsFinderCloudsAndPlanesThenResetsTheSession) {
  Workspace w;
  RecordingTracking tracking;
  // The current tracking is a global pointer to a local object. It is cleared right after the call
  // under test, well before that object goes out of scope.
  sv::set_current_tracking(&tracking);
  sv::Node& session = w.scene.create_node("AR Session");
  session.add_component<sv::ArSession>().tracking = &tracking;
  w.c->ARSession = &session;
  // These starting values oppose the expected ones for the finder and positioned. hasPlane starts
  // true because the reset has to keep it.
  w.finderUI->set_active(false);
  w.planeHit->positioned = true;
  w.c->hasPlane = true;
  sv::LogCapture log;
  w.c->ResetTracking();
  sv::set_current_tracking(nullptr);
  EXPECT_TRUE(log.contains("Reset Tracking"));
  EXPECT_TRUE(w.finderUI->active_self());
  // Cloud first, then the planes in list order, and the session reset last, while their ids are
  // still known.
  EXPECT_EQ(tracking.calls, (std::vector<std::string>{"cloud 21 on", "plane 11 on", "plane 12 on", "reset"}));
  EXPECT_FALSE(w.planeHit->positioned);
  EXPECT_TRUE(w.c->hasPlane);
}

// ---- the model -------------------------------------------------------------------------

TEST(ControllerModel, DeleteResourceDestroysChildrenLastFirstAtOnce) {
  std::vector<std::string> log;
  Workspace w;
  for (const char* n : {"a", "b", "c"})
    w.scene.create_node(n, w.spawn).add_component<HookRecorder>().log = &log;
  // Drops whatever the setup wrote, leaving the removal alone in the log.
  log.clear();
  // No frame runs before the checks, so the children must be gone when the call returns. Removing
  // from the back leaves the positions of the remaining ones unchanged.
  w.c->DeleteResource();
  EXPECT_EQ(w.spawn->child_count(), 0u);
  EXPECT_EQ(log, (std::vector<std::string>{"disable c", "destroy c", "disable b", "destroy b", "disable a", "destroy a"}));
}

// Stands in for the bundle workers' material setter behind their seam.
class RecordingWorkers final : public BundleWorkers {
 public:
  std::vector<std::string> log;
  // Must point at the model before SetMaterials is called, which reads its visibility without a
  // null check.
  sv::Node* model = nullptr;
  void CheckCache(const std::string&, const std::string&, const std::string&, const std::string&,
                  DownloadFinishedListener, ErrorListener) override {}
  void LoadAsset(const std::string&, const std::string&, const std::string&, const std::string&, bool,
                 DownloadFinishedListener, ErrorListener) override {}
  void SetMaterials(sv::Node& spawn) override {
    // Visibility is taken at the moment of the call, which is what proves that materials are bound
    // while the model is still hidden.
    log.push_back("SetMaterials on " + spawn.name() + ", model " + (model->active_self() ? "shown" : "hidden"));
  }
};

TEST(ControllerModel, ShowResourceRebindsMaterialsThenShowsTheModel) {
  Workspace w;
  RecordingWorkers workers;
  // Another global pointer to a local object, put back to null as soon as ShowResource has
  // returned.
  set_bundle_workers(&workers);
  sv::Node& model = w.scene.create_node("Model", w.spawn);
  model.set_active(false);
  workers.model = &model;
  w.c->res = &model;
  EXPECT_EQ(w.c->activeObj(), &model);
  w.c->ShowResource();
  set_bundle_workers(nullptr);
  EXPECT_EQ(workers.log, (std::vector<std::string>{"SetMaterials on " + w.spawn->name() + ", model hidden"}));
  EXPECT_TRUE(model.active_self());
}

// ---- start-up --------------------------------------------------------------------------

TEST(ControllerStartUp, ReadsTheWorkingCopyAndShowsTheRootWithoutOpeningTheBrowser) {
  Workspace w(R"({"name": "Products", "items": [{"name": "A", "assetName": "a"}], "groups": [{"name": "G"}]})");
  // True before any frame has run, as is the default category on the next line. The catalogue
  // needs the first frame.
  EXPECT_EQ(ARController::Instance(), w.c);
  EXPECT_EQ(w.c->GetColorCategory(), 1);
  // Shown on purpose, so that start-up has to hide it: building the root list must not leave the
  // browser open.
  w.categoriesMenu->set_active(true);
  w.frames(1);
  EXPECT_EQ(w.title->text, "Products");
  ASSERT_NE(w.c->actualGroup, nullptr);
  EXPECT_EQ(w.c->actualGroup->name, "Products");
  // One entry for the item and one for the group.
  EXPECT_EQ(w.categoriesParent->child_count(), 2u);
  EXPECT_FALSE(w.categoriesMenu->active_self());
  EXPECT_EQ(w.c->menuState, MenuState::MAIN);
  // Showing the root chooses no item.
  EXPECT_EQ(w.c->GetItem(), nullptr);
}

TEST(ControllerStartUp, UnreadableCatalogueIsReportedAndNothingIsBuilt) {
  // Three ways to fail: no file, valid JSON with a number where the name should be text, and JSON
  // that breaks off.
  for (const char* text : {"", "{\"name\": 5}", "[1,"}) {
    Workspace w(text);
    // The fixture has written an empty file by now. Removing it turns the first case into a
    // missing file.
    if (std::string(text).empty()) std::filesystem::remove(w.data.path() / "menu.json");
    // The capture starts before the frame because that is when the catalogue is read and the
    // failure reported.
    sv::LogCapture log;
    w.frames(1);
    EXPECT_TRUE(log.contains("menu.json")) << log.text();
    EXPECT_EQ(w.c->actualGroup, nullptr);
    EXPECT_EQ(w.categoriesParent->child_count(), 0u);
  }
}

// ---- single instances ------------------------------------------------------------------

class TestSingleton : public SingletonBase<TestSingleton> {
 public:
  int awakes = 0;
  void OnAwake() override { ++awakes; }
};

TEST(SingletonBase, SecondInstanceIsDestroyedButStillAwakes) {
  sv::Scene scene;
  scene.make_active();
  sv::FrameLoop loop(scene);
  auto& first = scene.create_node("First").add_component<TestSingleton>();
  // The second instance does not replace the first. Its node is marked for destruction but lives
  // until the frame has run, so the references to it remain valid up to that point.
  auto& second = scene.create_node("Second").add_component<TestSingleton>();
  // After the frame the plain reference dangles, so the check goes through this handle, which
  // turns false once its target is destroyed.
  sv::Ref<TestSingleton> second_ref(&second);
  EXPECT_EQ(TestSingleton::Instance(), &first);
  EXPECT_EQ(first.awakes, 1);
  EXPECT_EQ(second.awakes, 1);
  EXPECT_TRUE(second.node().destroy_pending());
  loop.frame(0.02f);
  EXPECT_FALSE(second_ref);
  EXPECT_EQ(scene.find("Second"), nullptr);
  EXPECT_EQ(TestSingleton::Instance(), &first);

  // Once the instance is gone, the next one takes its place.
  sv::destroy_immediate(first.node());
  // The slot is empty at once, with no frame in between. The third instance can then take it
  // without being marked for destruction as a duplicate.
  EXPECT_EQ(TestSingleton::Instance(), nullptr);
  auto& third = scene.create_node("Third").add_component<TestSingleton>();
  EXPECT_EQ(TestSingleton::Instance(), &third);
  EXPECT_FALSE(third.node().destroy_pending());
}

TEST(SingletonBase, DontDestroyOnLoadRecordsTheInstanceNodeOnly) {
  sv::Scene scene;
  scene.make_active();
  auto make = [&](const char* name) -> sv::Node& {
    sv::Node& n = scene.create_node(name);
    n.set_active(false);  // fields are set before awake, as a screen file does
    n.add_component<TestSingleton>().dontDestroyOnLoad = true;
    n.set_active(true);
    return n;
  };
  sv::Node& kept = make("Kept");
  // This one carries the same flag but awakes while the first holds the slot, so it is a duplicate
  // and must not be recorded.
  sv::Node& extra = make("Extra");
  auto nodes = DontDestroyOnLoadNodes();
  EXPECT_NE(std::find(nodes.begin(), nodes.end(), &kept), nodes.end());
  EXPECT_EQ(std::find(nodes.begin(), nodes.end(), &extra), nodes.end());
}

// ---- the editor's stand-in -------------------------------------------------------------

TEST(EditorARController, LogsWidthAndRaisesItsEvents) {
  EditorARController& e = EditorARController::Instance();
  EXPECT_EQ(&e, &EditorARController::Instance());
  std::vector<std::string> got;
  e.OnWidthSet.add(&got, "w", [&](float v) { got.push_back("w " + std::to_string(v)); });
  e.OnRAWWidthSet.add(&got, "rw", [&](float v) { got.push_back("rw " + std::to_string(v)); });
  e.OnHeightSet.add(&got, "h", [&](float v) { got.push_back("h " + std::to_string(v)); });
  sv::LogCapture log;
  e.SetWidth(0.5f);
  e.SetRAWWidth(0.25f);
  e.SetHeight(2);
  // The handlers refer to a local vector, so they must be removed before the test ends, or a later
  // raise would write to a dead object. The vector's address is the key they were added under.
  e.OnWidthSet.remove_all(&got);
  e.OnRAWWidthSet.remove_all(&got);
  e.OnHeightSet.remove_all(&got);
  EXPECT_TRUE(log.contains("Set width: 0.5"));
  EXPECT_EQ(got, (std::vector<std::string>{"w 0.500000", "rw 0.250000", "h 2.000000"}));
}

}  // namespace

}  // namespace sv::app
