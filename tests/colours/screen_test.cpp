// The workspace screen's colour sheets as the app loads them, driven through the pointer as a
// person would: the category switch, the nine RAL rows with their selectors, the fabric
// panels and the inner row, at the app's phone-sized screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/colours/ColorSetter.h"
#include "app/colours/RAL.h"
#include "app/colours/RALSelector.h"
#include "app/colours/RalGroup.h"
#include "app/colours/TextureGroup.h"
#include "app/colours/swatches.h"
#include "app/workspace/ARController.h"
#include "app/workspace/categorie.h"
#include "engine/assets/packaged_resources.h"
#include "apps/shadeview/app.h"
#include "apps/shadeview/script.h"
#include "engine/core/color_text.h"
#include "engine/core/instantiate.h"
#include "engine/core/node.h"
#include "engine/core/scene.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll.h"
#include "engine/ui/widgets.h"
#include "tests/support/temp_dir.h"

namespace sv::app {

namespace {

namespace fs = std::filesystem;

// Paths start at the scene's root node. The tap scripts spell them out in full, so a renamed node
// has to be changed in both places.
constexpr const char* kRal = "Canvas/ARMenu/ColorSheets/RalPopup";
constexpr const char* kTex = "Canvas/ARMenu/ColorSheets/TexturePopup";

class ColourSheets : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests can use app_, c_ and
  // runner_ without checking them.
  void SetUp() override {
    // The app gets a temporary data folder holding a copy of the menu, so a run does not work on
    // the content folder's own file.
    fs::copy_file(SV_CONTENT_DIR "/menu.json", tmp_.path() / "menu.json");
    sv::AppOptions options;
    options.data = tmp_.path().string();
    app_ = std::make_unique<sv::App>(options);
    ASSERT_TRUE(app_->init());
    auto opened = app_->open_screen(1);
    ASSERT_TRUE(opened) << opened.error().message;
    // One frame passes before the controller is asked for through Instance().
    app_->frame(1.0f / 60);
    c_ = ARController::Instance();
    ASSERT_NE(c_, nullptr);
    // A blank item replaces whatever the screen selected, so each test fills just the lists it
    // needs. Controller and test share the object, and changes through it_ show at the next
    // refresh.
    it_ = std::make_shared<item>();
    c_->item = it_;
    c_->SetMenu(MenuState::AR);
    c_->SetStateColor();
    runner_ = std::make_unique<sv::ScriptRunner>(*app_, out_);
    run("frames 20");  // the colour menu slides in
  }
  // A script that does not return 0 fails with the output collected so far. ASSERT_EQ leaves only
  // this helper, so the test itself goes on.
  void run(const std::string& script) { ASSERT_EQ(runner_->run_text(script, "test"), 0) << out_.str(); }
  sv::Node* node(const std::string& path) { return app_->scene().find(path); }
  // The node is used without a null check, so the row must exist; a wrong path would crash and not
  // report a failure.
  int swatches(int g) { return static_cast<int>(node(std::string(kRal) + "/Viewport/Rows/Row" + std::to_string(g))->child_count()); }
  // Tests the whole chain of parents, so it is also false while the sheet is closed, unlike the
  // fixture's shown().
  bool selector(int g) { return node(std::string(kRal) + "/Viewport/Rows/Selector" + std::to_string(g))->active_in_hierarchy(); }

  // Members are destroyed in reverse order: the runner goes before the stream and the app it was
  // built on, and the folder goes last. Keep this order when adding members.
  sv::test::TempDir tmp_{"sv-colour-sheets"};
  std::unique_ptr<sv::App> app_;
  ARController* c_ = nullptr;
  std::shared_ptr<item> it_;
  std::ostringstream out_;
  std::unique_ptr<sv::ScriptRunner> runner_;
};

TEST_F(ColourSheets, TheControllerKnowsEveryRowSelectorAndTheInnerRow) {
  ASSERT_EQ(c_->ralGroups.size(), 9u);
  ASSERT_EQ(c_->ralSelectors.size(), 9u);
  for (int g = 1; g <= 9; ++g) {
    // The controller's lists hold a more general type, and the cast gives null if the screen file
    // put another component there.
    auto* row = dynamic_cast<sv::app::RalGroup*>(c_->ralGroups[g - 1].get());
    auto* sel = dynamic_cast<sv::app::RALSelector*>(c_->ralSelectors[g - 1].get());
    ASSERT_TRUE(row && sel) << g;
    // Position and groupNum have to agree, because the lists are filled by the screen file and not
    // by code that counts.
    EXPECT_EQ(row->groupNum, g);
    EXPECT_EQ(sel->groupNum, g);
    EXPECT_TRUE(row->prefab);
  }
  EXPECT_NE(dynamic_cast<sv::app::InnerTextureGroup*>(c_->innerTextureGroup.get()), nullptr);
}

// The item is filled before the tap, since the tap is what makes the rows read it.
TEST_F(ColourSheets, FrameAndInnerButtonsSwitchTheSlotAndRebuildEveryRow) {
  it_->frameColors = {"all"};
  it_->innerColors = {"RAL9006", "RAL7016"};
  run("tap Canvas/ARMenu/ColorMenu/FrameColorButton\nframes 2");
  EXPECT_EQ(c_->GetColorCategory(), 1);
  ASSERT_TRUE(node(kRal)->active_in_hierarchy());
  // The same group sizes as in the table, 213 swatches in all.
  const int every[9] = {30, 13, 25, 12, 25, 36, 38, 20, 14};
  for (int g = 1; g <= 9; ++g) {
    EXPECT_EQ(swatches(g), every[g - 1]) << g;
    EXPECT_TRUE(selector(g)) << g;
  }
  // Phone-sized: swatches big enough for a finger, and the rows scroll to the last one.
  auto* last = node(std::string(kRal) + "/Viewport/Rows/Row9/RAL9023")->get_component<sv::ui::RectTransform>();
  auto* viewport = node(std::string(kRal) + "/Viewport")->get_component<sv::ui::RectTransform>();
  EXPECT_GE(last->screen_rect().width, 72.0f);
  EXPECT_GE(last->screen_rect().height, 72.0f);
  const float bottom_before = last->screen_rect().y;
  // The last swatch must start outside the viewport, or the scroll check below would pass without
  // any scrolling.
  EXPECT_FALSE(viewport->screen_rect().contains(last->screen_center()));
  auto* scroll = node(std::string(kRal) + "/Viewport")->get_component<sv::ui::ScrollRect>();
  // Position 0 is the lower end of the content, where row 9 lies. The frames after it let the new
  // position reach the rectangles.
  scroll->set_normalized_position({0, 0});
  run("frames 2");
  EXPECT_NE(last->screen_rect().y, bottom_before);
  EXPECT_TRUE(viewport->screen_rect().contains(last->screen_center()));

  // This tap rebuilds the rows, so last points to a destroyed swatch from here on and must not be
  // used again.
  run("tap Canvas/ARMenu/ColorMenu/InnerColorMenuButton\nframes 2");
  EXPECT_EQ(c_->GetColorCategory(), 2);
  for (int g = 1; g <= 9; ++g) {
    // The inner list holds RAL9006 and RAL7016, one swatch each for groups 9 and 7.
    EXPECT_EQ(swatches(g), g == 7 || g == 9 ? 1 : 0) << g;
    EXPECT_EQ(selector(g), g == 7 || g == 9) << g;
  }
}

TEST_F(ColourSheets, TappingASwatchPaintsAndMarksIt) {
  // Two of the three colours share row 9, and so one toggle group, which the second half of the
  // test needs.
  it_->frameColors = {"RAL9006", "RAL7016", "RAL9016"};
  std::vector<sv::Color> got;
  c_->OnFirstSet.add(&got, "t", [&](sv::Color col) { got.push_back(col); });
  // The two frames let the sheet open and settle before the tap has to find the swatch on the
  // screen.
  run("tap Canvas/ARMenu/ColorMenu/FrameColorButton\nframes 2\n"
      "tap Canvas/ARMenu/ColorSheets/RalPopup/Viewport/Rows/Row9/RAL9006\nframes 1");
  // Exactly one event for one tap; it is fatal because got[0] is read next.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FLOAT_EQ(got[0].r, 165 / 255.0f);
  // Both toggles are fetched once and read again after the second tap, which holds because a pick
  // does not rebuild the row.
  auto* picked = node(std::string(kRal) + "/Viewport/Rows/Row9/RAL9006")->get_component<sv::ui::Toggle>();
  auto* other = node(std::string(kRal) + "/Viewport/Rows/Row9/RAL9016")->get_component<sv::ui::Toggle>();
  EXPECT_TRUE(picked->is_on());
  EXPECT_FALSE(other->is_on());
  run("tap Canvas/ARMenu/ColorSheets/RalPopup/Viewport/Rows/Row9/RAL9016\nframes 1");
  EXPECT_FALSE(picked->is_on());
  EXPECT_TRUE(other->is_on());
  // The mark's image must be enabled as well as the toggle being on, since the image is what the
  // person sees.
  EXPECT_TRUE(other->graphic->enabled());
}

TEST_F(ColourSheets, FabricButtonShowsTheItemListOrAllCollections) {
  it_->textures = {"fabrics/stripes_tex/Stripe_BlueWhite", "fabrics/plains_tex/Plain_Ecru"};
  run("tap Canvas/ARMenu/ColorMenu/TextureMenuButton\nframes 2");
  ASSERT_TRUE(node(kTex)->active_in_hierarchy());
  // The fabric button also has to close the RAL sheet, as the two popups share one place.
  EXPECT_FALSE(node(std::string(kRal))->active_self());
  EXPECT_TRUE(node(std::string(kTex) + "/ItemList")->active_in_hierarchy());
  EXPECT_FALSE(node(std::string(kTex) + "/AllTextures")->active_self());
  sv::Node* items = node(std::string(kTex) + "/ItemList/Viewport/Items");
  ASSERT_EQ(items->child_count(), 2u);
  std::vector<std::string> got;
  c_->OnThirdSet.add(&got, "t", [&](std::shared_ptr<sv::Texture> t) { got.push_back(t ? t->name : "null"); });
  run("tap Canvas/ARMenu/ColorSheets/TexturePopup/ItemList/Viewport/Items/Plain_Ecru\nframes 1");
  // The tap path uses the short node name Plain_Ecru, while the event carries the item's full
  // name.
  EXPECT_EQ(got, std::vector<std::string>{"fabrics/plains_tex/Plain_Ecru"});

  it_->textures = {"all"};
  // Tapping the button again while its sheet is open must refresh it with the changed item.
  run("tap Canvas/ARMenu/ColorMenu/TextureMenuButton\nframes 2");
  EXPECT_FALSE(node(std::string(kTex) + "/ItemList")->active_self());
  ASSERT_TRUE(node(std::string(kTex) + "/AllTextures")->active_in_hierarchy());
  // Each collection row holds every packaged thumbnail of its folder, and each has its
  // full-size texture beside it.
  for (const char* row : {"Stripes", "Plains", "Weaves"}) {
    sv::Node* r = node(std::string(kTex) + "/AllTextures/Viewport/Collections/" + row);
    ASSERT_NE(r, nullptr) << row;
    auto* group = r->get_component<sv::app::TextureGroup>();
    // A lower bound, not an exact count, so more fabrics can be added; an empty row would make the
    // file check below pass without testing anything.
    EXPECT_GE(r->child_count(), 5u) << row;
    for (std::size_t i = 0; i < r->child_count(); ++i)
      EXPECT_TRUE(fs::is_regular_file(fs::path(SV_CONTENT_DIR) / "resources" / (group->groupName + "_tex") /
                                      (r->child(i)->name() + ".png")))
          << r->child(i)->name();
  }
  run("tap Canvas/ARMenu/ColorSheets/TexturePopup/AllTextures/Viewport/Collections/Stripes/Stripe_RedWhite\nframes 1");
  // The picked swatch comes from a thumbnail, but the texture sent is the full-size one from the
  // _tex folder. The earlier pick is still in the list, hence back().
  EXPECT_EQ(got.back(), "fabrics/stripes_tex/Stripe_RedWhite");
}

TEST_F(ColourSheets, InnerSlotOfAnItemWithInnerTexturesShowsTheInnerRow) {
  it_->innerTexture = true;
  it_->innerColors = {"fabrics/inner_tex/Inner_OakLight", "fabrics/inner_tex/Inner_Walnut"};
  const std::string inner = std::string(kRal) + "/Viewport/Rows/InnerSection";
  // The frame slot comes first, to show that the section is hidden there even though the item has
  // inner textures.
  run("tap Canvas/ARMenu/ColorMenu/FrameColorButton\nframes 2");
  EXPECT_FALSE(node(inner)->active_self());
  run("tap Canvas/ARMenu/ColorMenu/InnerColorMenuButton\nframes 2");
  ASSERT_TRUE(node(inner)->active_in_hierarchy());
  // The row sits two levels below the section that is switched, and it is filled by the same tap
  // that shows it.
  EXPECT_EQ(node(inner + "/Body/InnerRow")->child_count(), 2u);
  std::vector<std::string> got;
  c_->OnInnerTextureSet.add(&got, "t", [&](std::shared_ptr<sv::Texture> t) { got.push_back(t ? t->name : "null"); });
  run("tap " + inner + "/Body/InnerRow/Inner_Walnut\nframes 1");
  EXPECT_EQ(got, std::vector<std::string>{"fabrics/inner_tex/Inner_Walnut"});
}

TEST_F(ColourSheets, TheBuiltInPanelsSurfacesArePackagedUnderTheNamesItsItemGives) {
  *it_ = categorie::BuiltInProduct();
  // Without this an empty list would match an empty row and the loop would check nothing. The
  // product was assigned into the shared item, so the controller already sees it.
  ASSERT_FALSE(it_->textures.empty());
  run("tap Canvas/ARMenu/ColorMenu/TextureMenuButton\nframes 2");
  sv::Node* items = node(std::string(kTex) + "/ItemList/Viewport/Items");
  // Equal counts let swatch i be paired with name i in the messages below.
  ASSERT_EQ(items->child_count(), it_->textures.size());
  for (std::size_t i = 0; i < items->child_count(); ++i) {
    auto* picture = swatches::PictureImage(*items->child(i));
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(picture->sprite, nullptr) << it_->textures[i] << " is not packaged";
    // A width above 0 shows that the picture was really decoded; a file that merely exists under
    // the name could leave a sprite without pixels.
    EXPECT_GT(picture->sprite->texture->width(), 0) << it_->textures[i];
  }
}

TEST_F(ColourSheets, APickPaintsTheLoadedModelOnly) {
  sv::Node* tpl = FindPackagedTemplate("KORVADIN");
  ASSERT_NE(tpl, nullptr);
  auto packaged = FindPackagedMaterial("Korvadin");
  ASSERT_NE(packaged, nullptr);
  // Taken before anything is painted, as the reference for the packaged material, the template and
  // the second model.
  const sv::Color own = packaged->color();
  auto material_of = [](sv::Node& model) { return model.get_component_in_children<sv::MeshRenderer>(true)->shared_material(0); };
  // A bare image stands in for a swatch, as SetColor takes the colour from the image it is given.
  auto* swatch = &app_->scene().create_node("Swatch").add_component<sv::ui::Image>();
  swatch->color = *sv::parse_html_color(RAL::getHex(9006));

  sv::Node& first = sv::instantiate(*tpl, c_->SpawnPoint.get());
  run("frames 1");  // its ColorSetter subscribes
  // Category 1 sends the pick to the first slot, the one whose material is checked below.
  c_->SetColorCategory(1);
  c_->SetColor(swatch);
  // RAL9006 is #A5A5A5, so each channel is 165 / 255. The parsed swatch has alpha 1 but the
  // painted material is expected at 0.75, and the colour is converted to linear before it is
  // compared.
  const sv::Color grey{165 / 255.0f, 165 / 255.0f, 165 / 255.0f, 0.75f};
  EXPECT_EQ(material_of(first)->color(), sv::display_to_linear(grey));
  // The instance must have a material of its own. If it shared the packaged one, the pick would
  // colour the template and every later model.
  EXPECT_NE(material_of(first), packaged);
  // The ColorSetter paints the instance's own material, the one its renderer draws.
  EXPECT_EQ(first.get_component<ColorSetter>()->firstMaterial[0].material, material_of(first));
  EXPECT_EQ(packaged->color(), own);
  EXPECT_EQ(material_of(*tpl)->color(), own);

  // The next model comes as its materials come, not in the last pick.
  sv::destroy_immediate(&first);
  // The first model was destroyed at once, so first must not be used any more, and the two never
  // share the spawn point.
  sv::Node& second = sv::instantiate(*tpl, c_->SpawnPoint.get());
  // The frame gives the new ColorSetter its chance to subscribe; a pick replayed on subscribing
  // would turn the model grey and fail the check.
  run("frames 1");
  EXPECT_EQ(material_of(second)->color(), own);
}

}  // namespace

}  // namespace sv::app
