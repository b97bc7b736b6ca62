// The arm awning, the full-cassette awning and the pergola through the whole app: picked from
// the catalogue, placed (the awnings on the back wall, the pergola on the floor and on a
// wall), sized, angled, closed and opened with the panel's buttons, and the panel's angle
// control and turn buttons shown for them and gone with them.
#include <gtest/gtest.h>

#include <string>

#include "app/awnings/BasicNew.h"
#include "app/awnings/CaldoreviaController.h"
#include "app/awnings/FullCasetteController.h"
#include "app/workspace/ARController.h"
#include "engine/ui/widgets.h"
#include "tests/e2e/workspace_fixture.h"

namespace sv::app {

namespace {

constexpr const char* kAngle = "Canvas/ARMenu/SizePanel/AngleUI";
constexpr const char* kRight = "Canvas/ARMenu/RotateRight";
constexpr const char* kLeft = "Canvas/ARMenu/RotateLeft";
constexpr const char* kHeight = "Canvas/ARMenu/SizePanel/HeightSlider/Slider";

class AwningsWalk : public sv::test::WorkspaceFixture {
 protected:
  AwningsWalk() : WorkspaceFixture("awnings walk") {}
  void pick(int group, int index, const char* look) {
    run("tap Canvas/MainMenu/CatalogueButton\nwait 0.3\ntap Canvas/CategoriesMenu/Viewport/CategoriesParent/Categorie[" +
        std::to_string(group) + "]\nwait 0.3\ntap Canvas/CategoriesMenu/Viewport/CategoriesParent/Categorie[" +
        std::to_string(index) + "]\n" + look + "\nwait 3\ntap Canvas/ARMenu/ModePanel/SizeToggle\nwait 0.3\n");
  }
  sv::ui::Slider* slider(const char* path) const { return node(path)->get_component<sv::ui::Slider>(); }
};

TEST_F(AwningsWalk, ArmAwningSizesAngleClosesAndOpens) {
  pick(2, 0, "look 0 2.5 2.5");
  BasicNew* a = ARController::Instance()->res ? ARController::Instance()->res->get_component<BasicNew>() : nullptr;
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(shown(kAngle));
  EXPECT_FALSE(shown(kRight));
  run("slide Canvas/ARMenu/SizePanel/WidthSlider/Slider 0.5\nwait 0.2\n"
      "expect-text Canvas/ARMenu/SizePanel/SizeText 400 cm\n");
  EXPECT_FLOAT_EQ(slider(kHeight)->max_value(), 5);  // 400 cm of width in the awning's range: 350 cm arms
  run("slide Canvas/ARMenu/SizePanel/HeightSlider/Slider 5\nwait 0.2\n");
  EXPECT_EQ(a->Step(), 5);
  EXPECT_TRUE(a->armData[5].arms[0]->active_self());
  EXPECT_FALSE(a->armData[0].arms[0]->active_self());
  run("slide Canvas/ARMenu/SizePanel/AngleUI/Slider 4\nwait 0.2\n");
  EXPECT_EQ(a->lastAngleIndex, 4);
  run("tap Canvas/ARMenu/AnimPanel/CloseButton\nwait 1.5\n");
  EXPECT_EQ(a->lastAngleIndex, 1);
  run("tap Canvas/ARMenu/AnimPanel/OpenButton\nwait 1.5\n");
  EXPECT_EQ(a->lastAngleIndex, 4);
  run("tap Canvas/ARMenu/TopBar/BackButton\nwait 0.2\n");
  EXPECT_FALSE(shown(kAngle));
}

TEST_F(AwningsWalk, CassetteAwningClosesAndOpensToTheSameFront) {
  pick(2, 1, "look 0 2.5 2.5");
  FullCasetteController* f = FullCasetteController::Instance();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(shown(kAngle));
  run("slide Canvas/ARMenu/SizePanel/WidthSlider/Slider 1\nslide Canvas/ARMenu/SizePanel/HeightSlider/Slider 3\n"
      "wait 0.2\nexpect-text Canvas/ARMenu/SizePanel/SizeText 550 x 350\\ncm\n");
  const sv::Vec3 front = f->front->transform().local_position();
  run("tap Canvas/ARMenu/AnimPanel/CloseButton\nwait 1\n");
  EXPECT_NE(f->front->transform().local_position(), front);
  run("tap Canvas/ARMenu/AnimPanel/OpenButton\nwait 1\n");
  EXPECT_EQ(f->front->transform().local_position(), front);
}

TEST_F(AwningsWalk, PergolaTurnsOnTheFloorWhileAButtonIsHeld) {
  pick(3, 0, "look 0 0 1.2");
  CaldoreviaController* p = CaldoreviaController::Instance();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(shown(kRight));
  EXPECT_TRUE(shown(kLeft));
  EXPECT_TRUE(shown(kAngle));
  run("slide Canvas/ARMenu/SizePanel/HeightSlider/Slider 1\nwait 0.2\n");
  EXPECT_EQ(p->objectList.size(), 31u);  // 600 cm: a = 580, 30 modules and 13 cm over
  const sv::Quat start = p->Body()->transform().local_rotation();
  run("press " + std::string(kLeft) + "\nframes 100\nrelease " + kLeft + "\n");
  EXPECT_NEAR(glm::degrees(glm::angle(p->Body()->transform().local_rotation() * glm::inverse(start))), 40, 0.5f);
  run("tap Canvas/ARMenu/AnimPanel/CloseButton\nwait 1.6\ntap Canvas/ARMenu/AnimPanel/OpenButton\nwait 1.6\n");
  EXPECT_LT(glm::degrees(glm::angle(p->objectList[3]->child(0)->transform().local_rotation() *
                                    glm::inverse(sv::quat_from_euler({-51, 0, 0})))),
            0.01f);
  run("tap Canvas/ARMenu/TopBar/BackButton\nwait 0.2\n");
  EXPECT_FALSE(shown(kRight));
  EXPECT_FALSE(shown(kAngle));
}

TEST_F(AwningsWalk, PergolaOnAWallStepsThroughItsVariantsBothWays) {
  pick(3, 0, "look 0 2.0 2.5");
  CaldoreviaController* p = CaldoreviaController::Instance();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->OnWall());
  run("tap " + std::string(kRight) + "\nwait 0.1\n");
  EXPECT_EQ(p->currentOffsetIndex, 1);
  run("tap " + std::string(kLeft) + "\nwait 0.1\ntap " + kLeft + "\nwait 0.1\n");
  EXPECT_EQ(p->currentOffsetIndex, 2);
}

}  // namespace

}  // namespace sv::app
