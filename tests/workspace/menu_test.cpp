// The catalogue browser: buttons of one level, navigation, product selection, the built-in
// product from its packaged template and bundle models through the loader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/catalogue/Config.h"
#include "app/colours/register.h"
#include "app/workspace/ARController.h"
#include "app/workspace/ShareConfiguration.h"
#include "app/workspace/Menu.h"
#include "app/workspace/SimpleSizedProduct.h"
#include "app/workspace/categorie.h"
#include "engine/assets/packaged_resources.h"
#include "engine/assets/packaged.h"
#include "engine/core/log.h"
#include "engine/core/node_file.h"
#include "engine/core/registry.h"
#include "engine/render/image.h"
#include "engine/ui/layout.h"
#include "tests/workspace/controller_fixture.h"
#include "tests/workspace/menu_fake_loader.h"

namespace sv::app {

namespace {

using wstest::fake_loader;
using wstest::HookRecorder;
using wstest::Workspace;

// Items are written after the groups on purpose: the browser lists items first anyway.
constexpr const char* kCatalogue = R"({
  "name": "Root",
  "groups": [
    {"name": "Awnings", "imgName": "pic_group",
     "groups": [{"name": "Arm", "items": [{"name": "Arm 1", "assetName": "arm1", "assetBundleName": "arm",
                                             "directory": "awn"}]}],
     "items": [{"name": "Cassette", "assetName": "cas", "assetBundleName": "cassette", "directory": "awn",
                "width": true, "height": true, "minWidth": 120, "maxWidth": 500, "maxHeight": 350}]}
  ],
  "items": [
    {"name": "Blind", "imgName": "pic_item", "assetName": "blind", "assetBundleName": "blinds", "directory": "shutters/d1",
     "width": true, "height": false, "minWidth": 60, "maxWidth": 240, "maxHeight": 200,
     "textures": [], "innerColors": ["RAL9006"]},
    {"name": "Built-in", "imgName": "missing_pic", "assetName": "x", "assetBundleName": "KORVADIN_INAPP",
     "minWidth": 10, "maxWidth": 20, "maxHeight": 30, "innerColors": ["RAL9006"]},
    {"name": "No model", "assetBundleName": "none"}
  ]
})";

// A content root with the real button template, the built-in model and two pictures.
class MenuTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the component types are registered by the time
  // the template is read. The order here matters too: the files are copied first, then the content
  // root is pointed at them, and only then is the KORVADIN template looked up.
  MenuTest() {
    auto res = content.path() / "resources";
    std::filesystem::create_directories(res);
    std::filesystem::copy_file(std::filesystem::path(SV_CONTENT_DIR) / "resources" / "Categorie.json",
                               res / "Categorie.json");
    std::filesystem::create_directories(res / "materials");
    std::filesystem::copy_file(std::filesystem::path(SV_CONTENT_DIR) / "resources" / "materials" / "Korvadin.json",
                               res / "materials" / "Korvadin.json");
    std::filesystem::create_directories(content.path() / "templates");
    std::filesystem::copy_file(std::filesystem::path(SV_CONTENT_DIR) / "templates" / "KORVADIN.json",
                               content.path() / "templates" / "KORVADIN.json");
    wstest::write_text(res / "pic_item.png", "png");
    wstest::write_text(res / "pic_group.png", "png");
    sv::set_content_root(content.path());
    // Has to stand between the change of root and FindPackagedTemplate, so that the lookup reads
    // this test's folder and not a template kept from an earlier test.
    ClearPackagedTemplates();
    fake_loader().reset();
    Config::Reset();
    w.c->KORVADIN_Prefab.node = FindPackagedTemplate("KORVADIN");
    w.frames(1);  // the controller starts and shows the root
    w.c->SetMenu(MenuState::MENU);  // the user opens the browser
  }
  // Runs before the members go, so the content root no longer points into this test's own folder
  // when that folder's owner is destroyed.
  ~MenuTest() override {
    sv::set_content_root({});
    ClearPackagedTemplates();
  }

  // Returns the controller's own tree, not a copy. The groups a test reaches through it are the
  // same objects whose parentGroup links the controller keeps, so their addresses can be compared
  // with actualGroup.
  group& root() { return *w.c->catalogues().back(); }

  struct Button {
    std::string caption;
    std::string kind;  // "item" or "group"
    std::string picture;
  };
  // Reads the level back from the live nodes, in child order, which is what lets tests check the
  // listing order by index. A button without a title gives "?" and one without a sprite gives an
  // empty picture, so a missing part shows up as a mismatch instead of a crash.
  std::vector<Button> buttons() {
    std::vector<Button> out;
    for (sv::Node* b : w.categoriesParent->children()) {
      auto* c = b->get_component<categorie>();
      EXPECT_NE(c, nullptr);
      if (!c) continue;
      // The negations turn both members into bools, so the test holds only if they differ: one set
      // and one empty gives false != true, while both set or both empty gives equal values and
      // fails.
      EXPECT_TRUE(!c->mItem != !c->mGroup) << "exactly one of mItem and mGroup";
      out.push_back({c->title ? c->title->text : "?", c->mItem ? "item" : "group",
                     c->img && c->img->sprite ? c->img->sprite->name : ""});
    }
    return out;
  }
  // Taps the button with that caption as a person would: through the template's binding.
  void tap(const std::string& caption) {
    for (sv::Node* b : w.categoriesParent->children())
      if (auto* c = b->get_component<categorie>(); c && c->title && c->title->text == caption) {
        auto* button = b->get_component<sv::ui::Button>();
        // A fatal failure here leaves only tap, not the calling test, which goes on with its next
        // line.
        ASSERT_TRUE(button->is_interactable()) << caption;
        button->press();
        // Leaves the loop at once, because opening a group rebuilds the very children this loop is
        // walking.
        return;
      }
    ADD_FAILURE() << "no button " << caption;
  }

  // Declared before the workspace, so it is built first and destroyed last: the folder outlives
  // everything that may read from it.
  wstest::TempDir content;
  Workspace w{kCatalogue};
  // The built-in model's template carries the colour setter.
  bool colours_registered = (sv::app::register_colours_types(), true);
};

// The root level has three items and one group, so four buttons are expected: the items at 0 to 2
// in catalogue order and the group at 3, although the JSON writes the groups first.
TEST_F(MenuTest, ListsItemsBeforeSubgroupsWithCaptionsAndPictures) {
  w.c->CreateMenu(root(), false);  // also rebuilt in place: the old buttons are gone at once
  auto b = buttons();
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[0].caption, "Blind");
  EXPECT_EQ(b[0].kind, "item");
  EXPECT_EQ(b[0].picture, "pic_item");
  EXPECT_EQ(b[1].caption, "Built-in");
  EXPECT_EQ(b[1].picture, "");  // no such packaged picture
  EXPECT_EQ(b[2].caption, "No model");
  EXPECT_EQ(b[3].caption, "Awnings");
  EXPECT_EQ(b[3].kind, "group");
  EXPECT_EQ(b[3].picture, "pic_group");
  EXPECT_EQ(w.title->text, "Root");
  EXPECT_EQ(w.c->actualGroup, &root());
}

TEST_F(MenuTest, OpeningAGroupRebuildsTheButtonsAndTheLayout) {
  auto& rec = w.categoriesMenu->add_component<HookRecorder>();
  // Zeroed after the component is added, so the counts below hold only what the tap causes.
  rec.enables = rec.disables = 0;
  tap("Awnings");
  auto b = buttons();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].caption, "Cassette");
  EXPECT_EQ(b[1].caption, "Arm");
  EXPECT_EQ(w.title->text, "Awnings");
  EXPECT_TRUE(w.categoriesMenu->active_self());
  // Hidden while rebuilt and shown once; the layout is marked for rebuilding, not forced
  // by switching the menu off and on.
  EXPECT_EQ(rec.enables, 1);
  EXPECT_EQ(rec.disables, 1);
  // The tap leaves the layout marked, and the mark is cleared only by the explicit update below.
  // Checking both sides shows that the rebuild was deferred and that one pass settles it.
  EXPECT_TRUE(sv::ui::layout_dirty(w.scene));
  sv::ui::update_layout(w.scene);
  EXPECT_FALSE(sv::ui::layout_dirty(w.scene));
}

// The path is Root, Awnings, Arm. Two steps back stay inside the browser, the third leaves it for
// the main menu, and the fourth has nowhere to go.
TEST_F(MenuTest, BackWalksUpTheParentLinksThenToTheMainMenu) {
  group& awnings = root().groups[0];
  group& arm = awnings.groups[0];
  w.c->SetMenu(MenuState::MENU);
  w.c->GroupClicked(awnings);
  w.c->GroupClicked(arm);
  EXPECT_EQ(arm.parentGroup, &awnings);
  EXPECT_EQ(awnings.parentGroup, &root());
  EXPECT_EQ(buttons()[0].caption, "Arm 1");

  // Going back must not treat Awnings as if it had been opened from Arm. If its parent link were
  // overwritten with Arm, the next step would lead down again and the root would never be reached.
  w.c->BackMenu();
  EXPECT_EQ(w.c->actualGroup, &awnings);
  EXPECT_EQ(awnings.parentGroup, &root());  // its own link is kept
  EXPECT_EQ(w.title->text, "Awnings");
  w.c->BackMenu();
  EXPECT_EQ(w.c->actualGroup, &root());
  EXPECT_EQ(root().parentGroup, nullptr);
  EXPECT_EQ(buttons().size(), 4u);
  EXPECT_EQ(w.c->menuState, MenuState::MENU);

  w.c->BackMenu();  // top level: to the main menu
  EXPECT_EQ(w.c->menuState, MenuState::MAIN);
  EXPECT_TRUE(w.mainMenu->active_self());
  EXPECT_FALSE(w.categoriesMenu->active_self());
  w.c->BackMenu();  // from the main menu: stores -1, no screen changes
  EXPECT_EQ(static_cast<int>(w.c->menuState), -1);
  EXPECT_TRUE(w.mainMenu->active_self());
}

// Cassette lives one level down, so the title "Awnings" tells a return to the item's own group
// apart from a return to the root.
TEST_F(MenuTest, BackFromTheARScreenShowsTheGroupOfTheLastItem) {
  w.c->SetMenu(MenuState::MENU);
  tap("Awnings");
  tap("Cassette");
  EXPECT_EQ(w.c->menuState, MenuState::AR);
  w.c->BackMenu();
  EXPECT_EQ(w.c->menuState, MenuState::MENU);
  EXPECT_TRUE(w.categoriesMenu->active_self());
  EXPECT_FALSE(w.arMenu->active_self());
  EXPECT_EQ(w.title->text, "Awnings");
  EXPECT_EQ(buttons()[0].caption, "Cassette");
}

// What the AR screen has to show after one pick. An empty label belongs to a size the product does
// not offer, whose slider is hidden as well.
struct SelectionCase {
  const char* caption;
  bool widthShown, heightShown;
  const char *minLabel, *maxWidthLabel, *minHeightLabel, *maxHeightLabel;
  bool textureButton, innerButton;
};

TEST_F(MenuTest, ItemClickedSetsSlidersLabelsAndTheARScreen) {
  // Blind follows its catalogue entry: 60 to 240 cm wide, no height, an empty texture list that
  // hides that button and one inner colour that shows the other. Built-in does not: its entry says
  // 10, 20 and 30 with an inner colour, yet the labels read 50, 250, 50 and 150 and the buttons
  // are the other way round, because the template's values replace the entry's.
  const SelectionCase cases[] = {
      {"Blind", true, false, "60 cm", "240 cm", "", "", false, true},
      {"Built-in", true, true, "50 cm", "250 cm", "50 cm", "150 cm", true, false},
  };
  for (const SelectionCase& sc : cases) {
    SCOPED_TRACE(sc.caption);
    // The previous case ends on the AR screen, so the browser is opened again before the next tap.
    w.c->SetMenu(MenuState::MENU);
    // Hidden on purpose, so that finding it active at the end proves the pick switched it on.
    w.finderUI->set_active(false);
    // Both cases expect the width slider to be shown. Without this flip, a second pick that never
    // touched it would still pass on what the first pick left behind.
    for (sv::Node* n : {w.widthSlider, w.heightSlider, w.textureMenuButton, w.innerColorMenuButton})
      n->set_active(!n->active_self());
    tap(sc.caption);
    EXPECT_EQ(w.widthSlider->active_self(), sc.widthShown);
    EXPECT_EQ(w.heightSlider->active_self(), sc.heightShown);
    EXPECT_EQ(w.minText->text, sc.minLabel);
    EXPECT_EQ(w.maxWidthText->text, sc.maxWidthLabel);
    EXPECT_EQ(w.minHeightText->text, sc.minHeightLabel);
    EXPECT_EQ(w.maxHeightText->text, sc.maxHeightLabel);
    EXPECT_EQ(w.textureMenuButton->active_self(), sc.textureButton);
    EXPECT_EQ(w.innerColorMenuButton->active_self(), sc.innerButton);
    EXPECT_EQ(w.c->menuState, MenuState::AR);
    EXPECT_TRUE(w.arMenu->active_self());
    EXPECT_TRUE(w.blurPanel->active_self());
    EXPECT_FALSE(w.categoriesMenu->active_self());
    EXPECT_TRUE(w.finderUI->active_self());
    // Buttons survive a selection: it never rebuilds the level.
    EXPECT_EQ(buttons().size(), 4u);
  }
}

TEST_F(MenuTest, PickingAProductPutsTheSizeHandlesWhereItStartsWithoutSizingTheOldOne) {
  // The screen's sliders, each bound to the adapter on its node.
  auto slider_on = [&](sv::Node* holder, const char* handler) -> sv::ui::Slider& {
    // The holder must already carry a ModifySize: the binding takes its target from there, so
    // moving this slider ends in the same adapter the screen uses.
    auto& s = w.scene.create_node("Slider", holder).add_component<sv::ui::Slider>();
    s.on_value_changed.bindings.push_back({holder->get_component<ModifySize>(), handler, {}});
    return s;
  };
  sv::ui::Slider& width = slider_on(w.widthSlider, "SetWidth");
  sv::ui::Slider& height = slider_on(w.heightSlider, "SetHeight");
  tap("Built-in");
  width.set_value(0.7f);  // the user sizes the first product
  height.set_value(0.4f);

  // The listeners are added after the first product has been sized, so the list holds only what
  // Back and the second pick raise. It has to stay empty while both sliders return to 0, which
  // means the handles move without their handlers sizing anything.
  std::vector<std::string> raised;
  w.c->OnWidthSet.add(this, "w", [&](float v) { raised.push_back("width " + std::to_string(v)); });
  w.c->OnHeightSet.add(this, "h", [&](float v) { raised.push_back("height " + std::to_string(v)); });
  w.c->OnRAWWidthSet.add(this, "rw", [&](float v) { raised.push_back("raw width " + std::to_string(v)); });
  w.c->OnRAWHeightSet.add(this, "rh", [&](float v) { raised.push_back("raw height " + std::to_string(v)); });
  w.c->BackMenu();
  tap("Blind");
  EXPECT_EQ(width.value(), 0);
  EXPECT_EQ(height.value(), 0);
  // The message is built only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(raised.empty()) << raised.front();
  // A repeat of the height (the slider limiter's) now repeats the new start, not 0.4.
  w.heightAdapter->SetHeight();
  // The call without an argument repeats the stored value and raises the scaled event first, then
  // the raw one. Both are 0 here; a leftover 0.4 from the first product would show in the second
  // line.
  EXPECT_EQ(raised, (std::vector<std::string>{"height " + std::to_string(0.0f), "raw height " + std::to_string(0.0f)}));
}

TEST_F(MenuTest, BuiltInProductComesFromItsTemplateWithFixedLimits) {
  tap("Built-in");
  // The catalogue entry's own limits, inner colour and name are all absent from the item checked
  // below, so a change to the entry in kCatalogue does not change this product.
  item* it = w.c->GetItem();
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(it->assetName, "Vandrel");
  EXPECT_EQ(it->minWidth, 50);
  EXPECT_EQ(it->maxWidth, 250);
  EXPECT_EQ(it->minHeight, 50);
  EXPECT_EQ(it->maxHeight, 150);
  EXPECT_EQ(it->alignment, "vertical");
  EXPECT_EQ(it->textures, (std::vector<std::string>{"0108_Vusk_a", "0108_Vusk_b", "4949_RAL", "9006_RAL_B"}));
  EXPECT_EQ(it->frameColors.size(), 15u);
  EXPECT_EQ(it->frameColors.front(), "RAL3002");
  EXPECT_EQ(it->frameColors.back(), "RAL7047");
  EXPECT_TRUE(it->innerColors.empty());
  EXPECT_EQ(it->name, "");
  // No loader call is recorded, and the model is already there without a frame having run, unlike
  // a bundle product, which arrives later.
  EXPECT_TRUE(fake_loader().calls.empty());

  sv::Node* model = w.c->activeObj();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->parent(), w.spawn);
  EXPECT_EQ(model->transform().local_position(), sv::Vec3(0));
  ASSERT_NE(model->get_component<SimpleSizedProduct>(), nullptr);

  // The product starts, reports its native 0.5 m x 0.5 m and writes the label.
  w.frames(1);
  EXPECT_NEAR(w.widthAdapter->width, 1.5f, 1e-5);  // 2 whole metres - 0.5
  // The same rule as for the width: a maximum of 150 cm counts as 1 whole metre, and 1 - 0.5 =
  // 0.5.
  EXPECT_NEAR(w.heightAdapter->height, 0.5f, 1e-5);
  EXPECT_EQ(w.sizeText->text, "50 x 50\ncm");

  // Full width slider: the model is as wide as the label says, the item's 250 cm (the
  // whole-metre scale alone would leave it at 2 m), and half way up is 100 cm.
  w.widthAdapter->SetWidth(1);
  // Sizes run from the item's minimum to its maximum: 50 + 0.5 x (150 - 50) = 100 cm here, and 50
  // + 1 x (250 - 50) = 250 cm for the width. The panel's scale is the same size in metres, 1.0 and
  // 2.5.
  w.heightAdapter->SetHeight(0.5f);
  sv::Node* panel = model->find("Panel");
  ASSERT_NE(panel, nullptr);
  EXPECT_NEAR(panel->transform().local_scale().x, 2.5f, 1e-5);
  EXPECT_NEAR(panel->transform().local_scale().y, 1.0f, 1e-5);
  EXPECT_EQ(w.sizeText->text, "250 x 100\ncm");

  // Removed with the model, it no longer listens.
  w.c->DeleteResource();
  // No frame runs in between, so the product must have dropped its listeners by the time
  // DeleteResource returns.
  EXPECT_TRUE(w.c->OnWidthSet.empty());
  EXPECT_TRUE(w.c->OnRAWHeightSet.empty());
}

TEST_F(MenuTest, BundleProductIsLoadedAndPlacedUnderTheSpawnPoint) {
  tap("Blind");
  ASSERT_EQ(fake_loader().calls.size(), 1u);
  // The directory gets a closing slash after the base address. "blind" appears twice because the
  // asset name also serves as the id, which becomes the node's name; the final false asks for a
  // model and not just a download.
  EXPECT_EQ(fake_loader().calls[0], Config::dlUrl() + "shutters/d1/|blinds|blind|blind|false");
  EXPECT_EQ(w.c->activeObj(), nullptr);  // arrives later
  // The user goes back to the browser while the load is still pending. The arrival brings the AR
  // screen up again, as the last check of this test shows.
  w.c->SetMenu(MenuState::MENU);
  w.frames(1);
  sv::Node* model = w.c->activeObj();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->name(), "blind");
  EXPECT_EQ(model->parent(), w.spawn);
  // The fake puts its model at (5, 6, 7) with a 90 degree turn, so a zero position shows that
  // placing resets it and does not keep the old offset.
  EXPECT_EQ(model->transform().local_position(), sv::Vec3(0));
  // A quaternion and its negative are the same rotation, hence the absolute value. No turn gives
  // 1, while the fake's 90 degrees would give about 0.707.
  EXPECT_NEAR(glm::abs(model->transform().local_rotation().w), 1.0f, 1e-6);
  EXPECT_EQ(w.c->menuState, MenuState::AR);
}

TEST_F(MenuTest, FailedLoadLogsAndLeavesTheARScreenWithoutAModel) {
  // Failures are keyed by bundle name, "blinds", not by the asset name "blind", and must be set
  // before the frame in which the load runs.
  fake_loader().failing.insert("blinds");
  sv::LogCapture log;
  tap("Blind");
  // The first frame runs the load and reports the error, and the second gives the loader's node
  // its update to remove itself.
  w.frames(2);
  EXPECT_TRUE(log.contains("Asset loading error"));
  EXPECT_EQ(w.c->activeObj(), nullptr);
  EXPECT_EQ(w.spawn->child_count(), 0u);
  EXPECT_EQ(w.c->menuState, MenuState::AR);
  // The choice itself survives the failure: the item stays selected although no model stands for
  // it.
  EXPECT_EQ(w.c->GetItem()->assetName, "blind");
}

TEST_F(MenuTest, TwoSelectionsKeepBothModelsAndTheLastArrived) {
  tap("Built-in");
  sv::Node* builtin = w.c->activeObj();
  w.c->BackMenu();  // back to the browser
  tap("Blind");
  EXPECT_EQ(w.c->activeObj(), builtin);  // until the bundle model arrives
  w.frames(1);
  // Neither Back nor a new pick deletes an earlier model, so both stay under the spawn point and
  // activeObj follows only the latest arrival.
  EXPECT_EQ(w.spawn->child_count(), 2u);
  EXPECT_EQ(w.c->activeObj()->name(), "blind");
}

// The button can still be pressed, since tap insists on that, but the pick is refused before
// anything changes: no current item, no load and no change of screen.
TEST_F(MenuTest, ItemWithoutAssetNameCannotBeOpened) {
  w.c->SetMenu(MenuState::MENU);
  tap("No model");
  EXPECT_EQ(w.c->GetItem(), nullptr);
  EXPECT_EQ(w.c->menuState, MenuState::MENU);
  EXPECT_TRUE(fake_loader().calls.empty());
  EXPECT_FALSE(w.arMenu->active_self());
}

TEST(MenuComponent, ToggleFiresMenuOnAndOff) {
  sv::Scene scene;
  scene.make_active();
  sv::Node& n = scene.create_node("Panel");
  auto& anim = n.add_component<sv::Animator>();
  anim.states = {{"hidden", nullptr, 1}, {"shown", nullptr, 1}};
  anim.transitions = {{"hidden", "shown", "menuon", false, 1}, {"shown", "hidden", "menuoff", false, 1}};
  auto& m = n.add_component<Menu>();
  m.animator = &anim;
  m.Toggle(true);
  // The state is read only after the animator has advanced. Zero time is enough, so the switch
  // does not depend on any delay.
  anim.advance(0);
  EXPECT_EQ(anim.current_state_name(), "shown");
  m.Toggle(false);
  anim.advance(0);
  EXPECT_EQ(anim.current_state_name(), "hidden");
}

// The names a screen file uses: fields, the template reference and handler bindings.
TEST(WorkspaceRegistration, ScreenFileWiresTheControllerAndItsBindings) {
  Workspace w;  // registers the types; its own controller stays idle
  sv::app::register_colours_types();  // the built-in model's template carries the colour setter
  const char* screen = R"({"nodes": [
    {"name": "Controller", "components": [{"type": "ARController", "fields": {
        "mainMenu": {"node": "Main"}, "categoriesMenu": {"node": "Browser"},
        "KORVADIN_Prefab": {"template": "KORVADIN"},
        "modifySizes": [{"node": "Width", "component": "ModifySize"}]}}]},
    {"name": "Main"},
    {"name": "Browser", "active": false},
    {"name": "Open", "components": [{"type": "Button", "fields": {"onClick": [
        {"target": {"node": "Controller", "component": "ARController"}, "handler": "SetMenu", "argument": 1}]}}]},
    {"name": "Width", "components": [
        {"type": "ModifySize", "fields": {"width": 0.8}},
        {"type": "Slider", "fields": {"onValueChanged": [
            {"target": {"node": "Width", "component": "ModifySize"}, "handler": "SetWidth"}]}}]}
  ]})";
  // Finds the template that the file refers to by name. The test never sets KORVADIN_Prefab
  // itself, so a filled reference can only have come through here.
  PackagedResources resolver;
  auto nodes = sv::load_nodes(w.scene, std::string_view(screen), nullptr, &resolver);
  ASSERT_TRUE(nodes) << nodes.error().message;
  // The nodes come back in file order: 0 Controller, 1 Main, 2 Browser, 3 Open, 4 Width. Adding
  // one to the screen text shifts the indices used below.
  auto* c = (*nodes)[0]->get_component<ARController>();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(ARController::Instance(), c);  // the latest one created
  ASSERT_NE(c->KORVADIN_Prefab.get(), nullptr);
  EXPECT_EQ(c->KORVADIN_Prefab.get()->name(), "KORVADIN");
  // The controller stands first in the file and names nodes that follow it, so references have to
  // resolve whatever the order of the nodes.
  ASSERT_EQ(c->modifySizes.size(), 1u);

  (*nodes)[3]->get_component<sv::ui::Button>()->press();
  // The binding's plain number 1 has to arrive as MenuState::MENU, so renumbering that enum would
  // change what existing screen files do.
  EXPECT_EQ(c->menuState, MenuState::MENU);
  EXPECT_TRUE((*nodes)[2]->active_self());
  EXPECT_FALSE((*nodes)[1]->active_self());

  wstest::EventLog ev;
  ev.attach(*c);
  (*nodes)[4]->get_component<sv::ui::Slider>()->set_value(0.5f);
  // The scaled value is the slider's 0.5 times the adapter's width of 0.8 from the file, 0.4; the
  // raw event carries the 0.5 unchanged, after it.
  EXPECT_EQ(ev.lines, (std::vector<std::string>{"OnWidthSet 0.4", "OnRAWWidthSet 0.5"}));

  // Screen files reach these handlers by string, so a renamed method must keep its registered name
  // or bindings that use it lose their handler.
  for (const char* name : {"SetMenu", "SetStateMove", "Edit", "ToggleMove", "SetStateSize", "ToggleSize",
                           "SetStateColor", "ToggleColor", "SetStateView", "Finish", "EnableMove", "DisableMove",
                           "SetWidth", "SetRAWWidth", "SetHeight", "SetRAWHeight", "SetColor", "SetTexture",
                           "SetInnerTexture", "UpClick", "DownClick", "InClick", "OutClick", "SetColorCategory",
                           "CloseColors", "ShowResource", "DeleteResource", "ResetTracking", "BackMenu", "SetSizeText"})
    EXPECT_NE(c->type_info()->handler(name), nullptr) << name;
}

}  // namespace

}  // namespace sv::app

namespace sv::app {
namespace {

// A sheet left open with the last product's choices is closed by Back and by the next pick;
// the next product paints only with its own colours and fabrics, and its configuration
// names nothing it does not have.
TEST_F(MenuTest, EachProductsSheetsAndRecordHoldOnlyItsOwnChoices) {
  sv::Node& sheet = w.scene.create_node("RalPopup");
  // Only sheets entered in this list are closed by the controller, so the test has to add its own.
  w.c->colorsToClose.emplace_back(&sheet);
  std::vector<std::string> raised;
  w.c->OnFirstSet.add(this, "first", [&](sv::Color) { raised.push_back("frame"); });
  w.c->OnThirdSet.add(this, "third", [&](std::shared_ptr<sv::Texture>) { raised.push_back("fabric"); });
  // The node's name is the only place where this swatch carries its colour code, and it matches
  // the entry in the awning's frameColors.
  sv::Node& swatchNode = w.scene.create_node("RAL8019");
  auto& swatch = swatchNode.add_component<sv::ui::Image>();

  item awning;
  awning.name = "Awning";
  awning.assetName = "a";
  awning.assetBundleName = "a";
  awning.frameColors = {"RAL8019"};
  awning.textures = {"all"};
  // Shares nothing with the awning: a different frame colour and no textures at all. Whatever
  // turns up later from the awning must have been carried over.
  item blind;
  blind.name = "Venetian";
  blind.assetName = "v";
  blind.assetBundleName = "v";
  blind.frameColors = {"RAL9016"};

  w.c->ItemClicked(awning);
  // Opened after the pick, because a pick closes the sheets.
  sheet.set_active(true);
  w.c->SetColor(&swatch);
  w.c->SetTexture(std::make_shared<sv::Texture>());
  EXPECT_EQ(raised, (std::vector<std::string>{"frame", "fabric"}));
  w.c->BackMenu();
  EXPECT_FALSE(sheet.active_self()) << "Back closes the sheets";

  // Opened again so that the pick's closing is tested apart from Back's.
  sheet.set_active(true);
  w.c->ItemClicked(blind);
  EXPECT_FALSE(sheet.active_self()) << "a new pick closes the sheets";
  // Drops the awning's two entries, so that an empty list afterwards means the blind's refused
  // colour raised nothing.
  raised.clear();
  w.c->SetColor(&swatch);  // RAL 8019 is not the venetian's
  EXPECT_TRUE(raised.empty());
  w.c->SetTexture(std::make_shared<sv::Texture>());  // it has no fabrics: the record names none
  auto cfg = CurrentConfiguration(*w.c);
  ASSERT_TRUE(cfg);
  // The same swatch was accepted for the awning and refused for the blind, so an empty colour
  // shows that neither the old choice nor the refused one got into the record.
  EXPECT_EQ(cfg->frameColor, "");
  EXPECT_EQ(cfg->fabric, "");
  EXPECT_EQ(cfg->innerColor, "");
}

}  // namespace
}  // namespace sv::app

