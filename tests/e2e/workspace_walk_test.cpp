// The workspace road through the real app: the start screen against a data service on
// loopback (its own local CA, the build tree's service folder), then the workspace screen
// driven by scripts as a person drives it: taps and slides reach the widgets only through
// the pointer dispatch, and the simulated camera looks at the showroom's walls.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "app/workspace/ARController.h"
#include "apps/shadeview-service/data_service.h"
#include "apps/shadeview/app.h"
#include "apps/shadeview/script.h"
#include "engine/assets/packaged.h"
#include "engine/core/color_text.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"
#include "tests/e2e/pick_product.h"
#include "tests/e2e/workspace_fixture.h"
#include "engine/core/node.h"
#include "engine/core/scene.h"
#include "engine/platform/input.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "tests/support/temp_dir.h"

namespace sv::app {

namespace {

namespace fs = std::filesystem;


// Places of the workspace screen the walks use.
constexpr const char* kHelp = "Canvas/HelpPopup";
constexpr const char* kFinder = "Canvas/FinderUI";
constexpr const char* kBrowser = "Canvas/CategoriesMenu";
constexpr const char* kArMenu = "Canvas/ARMenu";
constexpr const char* kContent = "ARSessionOrigin/Content";
constexpr const char* kSpawnPoint = "ARSessionOrigin/Content/SpawnPoint";

constexpr const char* kButtons = "Canvas/CategoriesMenu/Viewport/CategoriesParent";

// Main menu -> browser -> the catalogue's first group, "Blinds".
constexpr const char* kOpenGroup = R"(
tap Canvas/MainMenu/CatalogueButton
expect-text Canvas/CategoriesMenu/Header/Title Products
tap Canvas/CategoriesMenu/Viewport/CategoriesParent/Categorie
expect-text Canvas/CategoriesMenu/Header/Title Blinds
)";

class WorkspaceWalk : public sv::test::WorkspaceFixture {
 protected:
  WorkspaceWalk() : WorkspaceFixture("walk") {}

  // The browser's buttons all carry the template's name, so a product is tapped where its
  // button shows its caption: a finger down and up there.
  void tap_product(const std::string& caption) {
    sv::Node* grid = node(kButtons);
    ASSERT_NE(grid, nullptr);
    for (std::size_t i = 0; i < grid->child_count(); ++i) {
      sv::Node* b = grid->child(i);
      auto* t = b->get_component_in_children<sv::ui::Text>(true);
      if (!t || t->text != caption) continue;
      auto at = sv::ui::screen_center(*b);
      ASSERT_TRUE(at.has_value());
      std::ostringstream s;
      s << "touch 0 began " << at->x << " " << at->y << "\ntouch 0 ended " << at->x << " " << at->y << "\n";
      run(s.str());
      return;
    }
    FAIL() << "no button \"" << caption << "\" in the browser";
  }
};

TEST_F(WorkspaceWalk, PicksTheBuiltInProductPlacesItOnAWallAndSizesIt) {
  run(kOpenGroup);
  ASSERT_NO_FATAL_FAILURE(tap_product("Korvadin panel"));
  // The limits are the built-in product's, whatever its catalogue entry says (40 to 150).
  run(R"(
expect-text Canvas/ARMenu/SizePanel/WidthSlider/MinText 50 cm
expect-text Canvas/ARMenu/SizePanel/WidthSlider/MaxWidthText 250 cm
expect-text Canvas/ARMenu/SizePanel/HeightSlider/MaxHeightText 150 cm
)");
  ARController* c = ARController::Instance();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->res);
  EXPECT_EQ(c->res->parent(), node(kSpawnPoint));
  EXPECT_TRUE(shown(kArMenu));
  EXPECT_FALSE(shown(kBrowser));
  EXPECT_TRUE(shown(kFinder));
  EXPECT_FALSE(shown(kHelp));

  // The back wall stands at z = 2.5; the camera at (0, 1.5, -1.5) aims at its middle.
  run("look 0 1.4 2.5\nwait 2.5");
  EXPECT_TRUE(c->hasPlane);
  EXPECT_FALSE(shown(kFinder));
  const sv::Vec3 placed = node(kContent)->transform().position();
  EXPECT_NEAR(placed.z, 2.5f, 1e-3f);
  EXPECT_NEAR(placed.y, 1.4f, 0.02f);

  // Past the help timer of the selection: a surface was found, so the help stays away.
  run("wait 4");
  EXPECT_FALSE(shown(kHelp));

  run(R"(
tap Canvas/ARMenu/ModePanel/SizeToggle
expect-text Canvas/ARMenu/SizePanel/SizeText 50 x 50\ncm
slide Canvas/ARMenu/SizePanel/WidthSlider 0.5
expect-text Canvas/ARMenu/SizePanel/SizeText 150 x 50\ncm
)");
  // As wide as the label says: half way from 50 to 250 cm, 1.5 m.
  sv::Node* panel = c->res->find("Panel");
  ASSERT_NE(panel, nullptr);
  EXPECT_NEAR(panel->transform().local_scale().x, 1.5f, 1e-4f);
  run(R"(
slide Canvas/ARMenu/SizePanel/HeightSlider 1
expect-text Canvas/ARMenu/SizePanel/SizeText 150 x 150\ncm
)");

  // The size mode fixes the position: another wall in view does not move the model.
  run("look 3 1.4 0\nwait 0.5");
  const sv::Vec3 kept = node(kContent)->transform().position();
  EXPECT_NEAR(kept.z, placed.z, 1e-4f);
  EXPECT_NEAR(kept.x, placed.x, 1e-4f);

  run(R"(
tap Canvas/ARMenu/TopBar/BackButton
expect-text Canvas/CategoriesMenu/Header/Title Blinds
)");
  EXPECT_TRUE(shown(kBrowser));
  EXPECT_FALSE(shown(kArMenu));
  EXPECT_EQ(node(kSpawnPoint)->child_count(), 0u);
}

// The system's back (the page's back gesture, Escape) steps back as the Back buttons do:
// from the AR screen to the product's group, to the catalogue's top, to the main menu, and
// there nothing more; an Escape that ends a text field's edit is the field's, not Back.
TEST_F(WorkspaceWalk, TheSystemsBackStepsBackAsTheBackButtonsDo) {
  run(sv::test::pick_product(2, 0) + "look 0 2.5 2.5\nwait 3\n");
  ARController* c = ARController::Instance();
  ASSERT_EQ(c->menuState, MenuState::AR);
  auto back = [&](sv::Key k) {
    sv::input().inject_key(k);
    run("wait 0.3");
  };
  back(sv::Key::back);
  EXPECT_EQ(c->menuState, MenuState::MENU);
  EXPECT_TRUE(node(kBrowser)->active_self());
  back(sv::Key::escape);  // the group's parent: the catalogue's top level
  EXPECT_EQ(c->menuState, MenuState::MENU);
  back(sv::Key::back);
  EXPECT_EQ(c->menuState, MenuState::MAIN);
  back(sv::Key::back);  // on the main menu: no other screen
  EXPECT_TRUE(c->mainMenu->active_in_hierarchy());
  EXPECT_FALSE(node(kBrowser)->active_self());
  run("tap Canvas/MainMenu/CatalogueButton\nwait 0.3");
  EXPECT_EQ(c->menuState, MenuState::MENU);
}

TEST_F(WorkspaceWalk, HelpAppearsWhenNoSurfaceIsFoundAndGoesWithOne) {
  // Looking at the ceiling, nothing is ever detected.
  run("look 0 10 -1");
  run(kOpenGroup);
  ASSERT_NO_FATAL_FAILURE(tap_product("Korvadin panel"));
  run("wait 5.5");
  EXPECT_FALSE(shown(kHelp));
  run("wait 1");
  EXPECT_TRUE(shown(kHelp));
  EXPECT_TRUE(shown(kFinder));

  run("tap Canvas/HelpPopup/OkButton");
  EXPECT_FALSE(shown(kHelp));
  run("look 0 1.4 2.5\nwait 2.5");
  EXPECT_FALSE(shown(kFinder));
  EXPECT_TRUE(ARController::Instance()->hasPlane);
}

TEST_F(WorkspaceWalk, PicksADownloadedProductAndPlacesItsModelOnAWall) {
  run(kOpenGroup);
  ASSERT_NO_FATAL_FAILURE(tap_product("Framed blind"));
  run(R"(
expect-text Canvas/ARMenu/SizePanel/WidthSlider/MinText 100 cm
expect-text Canvas/ARMenu/SizePanel/WidthSlider/MaxWidthText 200 cm
expect-text Canvas/ARMenu/SizePanel/HeightSlider/MaxHeightText 200 cm
look 0 1.4 2.5
wait 2.5
)");
  // The start screen downloaded the bundle; the model comes from the cache, named as its asset.
  ARController* c = ARController::Instance();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->res);
  EXPECT_EQ(c->res->name(), "FramedProduct");
  EXPECT_EQ(c->res->parent(), node(kSpawnPoint));
  EXPECT_NE(c->res->find("Frame"), nullptr);
  EXPECT_TRUE(c->hasPlane);
  EXPECT_NEAR(node(kContent)->transform().position().z, 2.5f, 1e-3f);
}

// The demo's tour paints the framed blind's frame RAL 7016 and gives it the blue striped
// fabric through the colour sheets, before its capture.
TEST_F(WorkspaceWalk, TheTourPaintsTheFramedBlindAndGivesItAStripedFabric) {
  auto tour = sv::read_packaged_text("scripts/tour.txt");
  ASSERT_TRUE(tour) << tour.error().message;
  run(*tour);
  ARController* c = ARController::Instance();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->res);
  ASSERT_EQ(c->res->name(), "FramedProduct");
  auto* frame = c->res->find("Frame")->get_component<sv::BlendShapeRenderer>();
  auto* panel = c->res->find("Panel")->get_component<sv::BlendShapeRenderer>();
  ASSERT_TRUE(frame && panel);
  sv::Color anthracite = *sv::parse_html_color("#293133");
  anthracite.a = 0.75f;
  EXPECT_EQ(frame->shared_material()->color(), sv::display_to_linear(anthracite));
  auto fabric = panel->shared_material()->main_texture();
  ASSERT_NE(fabric, nullptr);
  EXPECT_EQ(fabric->name, "fabrics/stripes_tex/Stripe_BlueWhite");
  EXPECT_EQ(fabric->width(), 256);
}

}  // namespace

}  // namespace sv::app
