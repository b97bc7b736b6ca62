// The newer-line venetian blind through the whole app: picked from the catalogue, placed on
// the window wall, sized, closed and opened with the panel's buttons as a person would, the
// panel keeping the sizes locked and Open out of reach until the slats have finished moving.
#include <gtest/gtest.h>

#include <string>

#include "app/awnings/ZsaluziaController.h"
#include "app/colours/RAL.h"
#include "app/workspace/ARController.h"
#include "engine/core/color_text.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"
#include "tests/e2e/workspace_fixture.h"

namespace sv::app {

namespace {

using sv::app::ARController;
using sv::app::ZsaluziaController;

// Drives the venetian blind with scripted taps and slides, then checks the state behind the
// screen. The fixture starts the service and the app and opens the workspace; run() feeds lines to
// its script runner, and the assertions in between read widgets by path and slat rotations through
// ZsaluziaController::Instance(). The steps of a walk share one running app, so each wait counts
// on from the taps before it. The first test follows sizes, locks and slat motion through a close
// and an open; the second checks the slats' material colour.
constexpr const char* kOpen = "Canvas/ARMenu/AnimPanel/OpenButton";
constexpr const char* kClose = "Canvas/ARMenu/AnimPanel/CloseButton";
constexpr const char* kWidth = "Canvas/ARMenu/SizePanel/WidthSlider/Slider";
constexpr const char* kHeight = "Canvas/ARMenu/SizePanel/HeightSlider/Slider";
constexpr const char* kSize = "Canvas/ARMenu/SizePanel/SizeText";

class VenetianWalk : public sv::test::WorkspaceFixture {
 protected:
  VenetianWalk() : WorkspaceFixture("venetian walk") {}
  // Here and in slider() the path has to name an existing node, because the result of node() is
  // dereferenced; shown() instead reports a missing node as hidden.
  sv::ui::Button* button(const char* path) const { return node(path)->get_component<sv::ui::Button>(); }
  sv::ui::Slider* slider(const char* path) const { return node(path)->get_component<sv::ui::Slider>(); }
  std::string size_text() const { return node(kSize)->get_component<sv::ui::Text>()->text; }
  // Module 0's slat against a pose, as an angle in degrees.
  static float degrees_from(const ZsaluziaController& z, std::size_t module, sv::Quat pose) {
    // The module argument picks the slat. Multiplying by the inverse pose leaves only the rotation
    // between the two, so the result is 0 when they match, whatever the pose itself is.
    sv::Quat q = z.objectList[module]->child(1)->transform().local_rotation();
    return glm::degrees(glm::angle(q * glm::inverse(pose)));
  }
};

TEST_F(VenetianWalk, PickPlaceSizeCloseAndOpen) {
  run(R"(
tap Canvas/MainMenu/CatalogueButton
expect-text Canvas/CategoriesMenu/Viewport/CategoriesParent/Categorie[1] Venetian blinds
tap Canvas/CategoriesMenu/Viewport/CategoriesParent/Categorie[1]
expect-text Canvas/CategoriesMenu/Header/Title Venetian blinds
tap Canvas/CategoriesMenu/Viewport/CategoriesParent/Categorie[0]
move 0.2 1.5 0
look 3 0.88 0
wait 4
tap Canvas/ARMenu/ModePanel/SizeToggle
wait 0.3
slide Canvas/ARMenu/SizePanel/WidthSlider/Slider 0.364
slide Canvas/ARMenu/SizePanel/HeightSlider/Slider 0.228
wait 0.5
expect-text Canvas/ARMenu/SizePanel/SizeText 160 x 130\ncm
)");
  ZsaluziaController* z = ZsaluziaController::Instance();
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->node().name(), "VenetianBlind");
  EXPECT_EQ(z->node().parent(), sv::app::ARController::Instance()->SpawnPoint.get());
  // 130 cm: a = 106, q 23, r 2.5 -> 24 slat modules.
  ASSERT_EQ(z->objectList.size(), 24u);
  // Both poses are copied before Close is tapped: child 1 is the part that turns and still stands
  // open, while child 0 has the rotation it should end in.
  const sv::Quat open = z->objectList[0]->child(1)->transform().local_rotation();
  const sv::Quat closed = z->objectList[0]->child(0)->transform().local_rotation();
  // Leaves room for the mid-motion checks, which want more than 10 degrees from both ends. With a
  // 60 degree tilt, a slat at 30 passes both; with a tilt under 20 none could.
  ASSERT_GT(glm::degrees(glm::angle(closed * glm::inverse(open))), 45) << "the model's slats must visibly tilt";
  EXPECT_TRUE(shown(kClose));
  EXPECT_FALSE(shown(kOpen));

  // Half a second lands inside the motion, so the locks and a partly turned slat can be seen
  // together.
  run("tap Canvas/ARMenu/AnimPanel/CloseButton\nwait 0.5\n");
  EXPECT_FALSE(slider(kWidth)->interactable);
  EXPECT_FALSE(slider(kHeight)->interactable);
  EXPECT_FALSE(shown(kClose));
  EXPECT_TRUE(shown(kOpen));
  EXPECT_FALSE(button(kOpen)->interactable);
  const float half = degrees_from(*z, 10, open);
  EXPECT_GT(half, 10);
  EXPECT_LT(degrees_from(*z, 10, closed), glm::degrees(glm::angle(closed * glm::inverse(open))) - 10);
  // Open is out of reach while the slats move, and a locked slider changes nothing.
  run("tap Canvas/ARMenu/AnimPanel/OpenButton\nslide Canvas/ARMenu/SizePanel/WidthSlider/Slider 0.9\nwait 0.7\n");
  EXPECT_EQ(size_text(), "160 x 130\ncm");
  // 0.5 + 0.7 = 1.2 s after the tap the slats have arrived, yet the button below is still locked:
  // the end of the motion and the unlocking are separate moments.
  for (std::size_t i = 0; i < z->objectList.size(); ++i) EXPECT_LT(degrees_from(*z, i, closed), 0.01f) << i;
  EXPECT_FALSE(button(kOpen)->interactable) << "the product's finish signal comes 0.5 s after its motion";
  EXPECT_TRUE(shown(kOpen));
  run("wait 0.5\n");
  EXPECT_TRUE(button(kOpen)->interactable);
  EXPECT_FALSE(slider(kWidth)->interactable) << "sizes stay locked while closed";

  run("tap Canvas/ARMenu/AnimPanel/OpenButton\nwait 0.3\n");
  EXPECT_FALSE(shown(kOpen));
  EXPECT_TRUE(shown(kClose));
  EXPECT_FALSE(button(kClose)->interactable);
  // 0.3 + 1.4 = 1.7 s in total, the same time the closing was given, covers both the motion and
  // the later finish signal.
  run("wait 1.4\n");
  for (std::size_t i = 0; i < z->objectList.size(); ++i) EXPECT_LT(degrees_from(*z, i, open), 0.01f) << i;
  EXPECT_TRUE(button(kClose)->interactable);
  EXPECT_TRUE(slider(kWidth)->interactable);
  EXPECT_TRUE(slider(kHeight)->interactable);
  // The doubled backslash gives the runner the same backslash and n as the raw script above, where
  // the label itself holds a real line break.
  run("slide Canvas/ARMenu/SizePanel/WidthSlider/Slider 0.5\nexpect-text Canvas/ARMenu/SizePanel/SizeText 190 x 130\\ncm\n");

  // Back resets the panel: the next product starts open, with Close offered.
  run("tap Canvas/ARMenu/TopBar/BackButton\nwait 0.2\n");
  EXPECT_EQ(slider(kWidth)->value(), 0);
  // The buttons' own switches are read, not shown(), which would also depend on whether the menu
  // around them is still open.
  EXPECT_FALSE(node(kOpen)->active_self());
  EXPECT_TRUE(node(kClose)->active_self());
}

}  // namespace

}  // namespace sv::app

namespace sv::app {
namespace {

// A frame colour reaches every slat, the ones the controller adds at run time included.
TEST_F(VenetianWalk, AFrameColourPaintsEverySlat) {
  // The height is changed before the colour is picked, so modules added for the new size are
  // already there to be painted.
  run(R"(
tap Canvas/MainMenu/CatalogueButton
tap Canvas/CategoriesMenu/Viewport/CategoriesParent/Categorie[1]
tap Canvas/CategoriesMenu/Viewport/CategoriesParent/Categorie[0]
move 0 1.5 -1.5
look 0 0.6 2.5
wait 3
tap Canvas/ARMenu/ModePanel/SizeToggle
wait 0.3
slide Canvas/ARMenu/SizePanel/HeightSlider/Slider 0.4
wait 0.5
tap Canvas/ARMenu/ModePanel/ColorToggle
wait 0.5
tap Canvas/ARMenu/ColorMenu/FrameColorButton
wait 0.3
tap Canvas/ARMenu/ColorSheets/RalPopup/Viewport/Rows/Row7/RAL7016
wait 0.3
)");
  ZsaluziaController* z = ZsaluziaController::Instance();
  ASSERT_NE(z, nullptr);
  ASSERT_GT(z->objectList.size(), 10u);
  // The hex value is a display colour, while the material's colour is compared in linear light,
  // hence the conversion.
  const sv::Color anthracite = sv::display_to_linear(*sv::parse_html_color(RAL::getHex(7016)));
  int slats = 0;
  for (const auto& m : z->objectList)
    for (auto* r : m->get_components_in_children<sv::Renderer>(true))
      for (std::size_t i = 0; i < r->shared_materials().size(); ++i) {
        auto mat = r->drawn_material(i);
        ASSERT_TRUE(mat);
        if (mat->name != "Slat") continue;
        ++slats;
        const sv::Color c = mat->color();
        EXPECT_NEAR(c.r, anthracite.r, 1e-4f) << r->node().path();
        EXPECT_NEAR(c.g, anthracite.g, 1e-4f) << r->node().path();
        EXPECT_NEAR(c.b, anthracite.b, 1e-4f) << r->node().path();
      }
  // Without this count the loop would also pass if no material were named Slat, having compared
  // nothing.
  EXPECT_GE(slats, static_cast<int>(z->objectList.size()));
}

}  // namespace
}  // namespace sv::app
