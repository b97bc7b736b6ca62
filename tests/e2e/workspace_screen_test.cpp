// The workspace screen file as the app loads it (its own packaged resources, no service):
// every reference resolves, the controller gets every authored reference it relies on (it
// never checks them itself), and the screen starts on the main menu with the two layers the
// capture looks up by name.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/workspace/ARController.h"
#include "apps/shadeview/app.h"
#include "engine/core/field_json.h"
#include "engine/core/node.h"
#include "engine/core/node_file.h"
#include "engine/core/scene.h"
#include "engine/ui/canvas.h"
#include "tests/support/temp_dir.h"

namespace sv::app {

namespace {

namespace fs = std::filesystem;

using sv::test::TempDir;

// The controller's authored references; ralGroups, ralSelectors, innerTextureGroup and
// openCloseControll belong to pickers and a sequencer that other parts of the screen bring.
constexpr const char* kAuthored[] = {
    "ARSession",       "SpawnPoint",         "planeHit",         "positioningObjects", "sizeObjects",
    "colorObjects",    "moveToggle",         "sizeToggle",       "colorToggle",        "stateToggleGroup",
    "menu",            "helpPopup",          "sharePanel",       "sizeText",           "categoriesMenu",
    "mainMenu",        "arMenu",             "blurPanel",        "galleryMenu",        "finderUI",
    "categoriesParent", "categorieTitle",    "KORVADIN_Prefab",  "rotateUIRight",      "rotateUILeft",
    "widthSlider",     "heightSlider",       "minText",          "maxWidthText",       "maxHeightText", "minHeightText",
    "modifySizes",     "textureMenuButton",  "innerColorMenuButton", "colorsToClose",
};

TEST(WorkspaceScreen, LoadsWithEveryControllerReferenceAndStartsOnTheMainMenu) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  // The start screen leaves the catalogue's working copy here before the workspace opens.
  fs::copy_file(SV_CONTENT_DIR "/menu.json", tmp.path() / "menu.json");
  sv::AppOptions options;
  options.data = tmp.path().string();
  sv::App app(options);
  ASSERT_TRUE(app.init());
  auto opened = app.open_screen(1);
  ASSERT_TRUE(opened) << opened.error().message;
  app.frame(1.0f / 60);

  ARController* c = ARController::Instance();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(&c->node().scene(), &app.scene());
  const sv::Json fields = sv::node_to_json(c->node())["components"][0]["fields"];
  for (const char* name : kAuthored) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fields.contains(name));
    const sv::Json& v = fields[name];
    EXPECT_FALSE(v.is_null());
    if (v.is_array()) {
      EXPECT_FALSE(v.empty());
      for (const sv::Json& e : v) EXPECT_FALSE(e.is_null());
    }
  }

  const sv::ui::Canvas* ui = sv::ui::find_canvas(app.scene(), "Canvas");
  const sv::ui::Canvas* watermark = sv::ui::find_canvas(app.scene(), "WaterMarkCanvas");
  ASSERT_NE(ui, nullptr);
  ASSERT_NE(watermark, nullptr);
  EXPECT_TRUE(ui->visible());
  EXPECT_FALSE(watermark->visible());
  EXPECT_TRUE(watermark->node().active_self());

  EXPECT_EQ(c->menuState, MenuState::MAIN);
  EXPECT_TRUE(c->mainMenu->active_in_hierarchy());
  for (const sv::Ref<sv::Node>* hidden : {&c->categoriesMenu, &c->arMenu, &c->blurPanel, &c->galleryMenu,
                                          &c->finderUI, &c->helpPopup, &c->sharePanel})
    EXPECT_FALSE((*hidden)->active_self()) << (*hidden)->path();
  // The catalogue's root level is built at start: a button for each of its items and groups.
  std::ifstream menu_file(SV_CONTENT_DIR "/menu.json");
  const sv::Json menu = sv::Json::parse(menu_file);
  ASSERT_GT(menu["groups"].size(), 0u);
  EXPECT_EQ(c->categoriesParent->child_count(), menu["items"].size() + menu["groups"].size());
}

}  // namespace

}  // namespace sv::app
