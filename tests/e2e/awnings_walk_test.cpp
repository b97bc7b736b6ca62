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
#include "engine/anim/animator.h"
#include "engine/ar/simulated_tracking.h"
#include "engine/gfx/gfx.h"
#include "engine/gfx/png.h"
#include "engine/platform/capture.h"
#include "engine/ui/widgets.h"
#include "tests/e2e/pick_product.h"
#include "tests/e2e/workspace_fixture.h"

namespace sv::app {

namespace {

constexpr const char* kAngle = "Canvas/ARMenu/SizePanel/AngleUI";
constexpr const char* kRight = "Canvas/ARMenu/RotateRight";
constexpr const char* kLeft = "Canvas/ARMenu/RotateLeft";
constexpr const char* kHeight = "Canvas/ARMenu/SizePanel/HeightSlider/Slider";
constexpr const char* kSteps = "Canvas/ARMenu/StepPanel/Buttons";

class AwningsWalk : public sv::test::WorkspaceFixture {
 protected:
  AwningsWalk() : WorkspaceFixture("awnings walk") {}
  void pick(int group, int index, const char* look) {
    run(sv::test::pick_product(group, index) + look + "\nwait 3\ntap Canvas/ARMenu/ModePanel/SizeToggle\nwait 0.3\n");
  }
  sv::ui::Slider* slider(const char* path) const { return node(path)->get_component<sv::ui::Slider>(); }
  // One of the panel's step buttons (Up, Down, In, Out), as a user taps it.
  void tap(const std::string& button) { run("tap " + std::string(kSteps) + "/" + button + "\n"); }
  // Kept beside the build for a person to look at.
  void picture(const std::string& name) {
    run("frames 1");
    auto img = sv::capture_screen();
    ASSERT_TRUE(img) << img.error().message;
    std::filesystem::create_directories(SV_BINARY_DIR "/awning_steps");
    EXPECT_TRUE(sv::write_png(SV_BINARY_DIR "/awning_steps/" + name + ".png", *img));
  }
};

TEST_F(AwningsWalk, ArmAwningSizesAngleClosesAndOpens) {
  pick(2, 0, "look 0 2.5 2.5");
  BasicNew* a = ARController::Instance()->res ? ARController::Instance()->res->get_component<BasicNew>() : nullptr;
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(shown(kAngle));
  EXPECT_FALSE(shown(kRight));
  EXPECT_TRUE(shown(kSteps));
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
  EXPECT_FALSE(shown(kSteps));
}

// The step buttons: up and down pitch arms and fabric together through the model's states
// "0out".."4out", in and out fold the arms along the cassette and back at the current step.
TEST_F(AwningsWalk, ArmAwningStepsPitchItAndInAndOutFoldTheArms) {
  draw();
  pick(2, 0, "move 0 1.5 -1.5\nlook 0 2.2 2.5");
  BasicNew* a = ARController::Instance()->res ? ARController::Instance()->res->get_component<BasicNew>() : nullptr;
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->animator.get(), nullptr) << "the model has no step animator";
  sv::Animator& m = *a->animator;
  run("slide Canvas/ARMenu/SizePanel/WidthSlider/Slider 0.3\nslide " + std::string(kHeight) +
      " 2\nwait 0.2\nmove 2.7 2.1 -2.3\nlook -0.3 1.5 1.5\nwait 0.2\n");
  auto front = [&] { return a->front->transform().position(); };
  // How far the front bar stands out from the cassette, across the floor.
  auto reach = [&] {
    sv::Vec3 d = front() - a->node().transform().position();
    return glm::length(sv::Vec2{d.x, d.z});
  };
  EXPECT_EQ(m.current_state_name(), "1out");
  const sv::Vec3 out1 = front();
  picture("1out");

  // Lower steps hang the front bar lower; the arms keep their length, so it also comes in.
  float last_y = out1.y;
  for (int step = 2; step <= 4; ++step) {
    tap("DownButton");
    run("frames 2");
    EXPECT_EQ(m.current_state_name(), std::to_string(step) + "out");
    EXPECT_LT(front().y, last_y - 0.05f) << "step " << step;
    last_y = front().y;
    picture(std::to_string(step) + "out");
  }
  tap("DownButton");  // at the lowest step already
  run("frames 2");
  EXPECT_EQ(a->frame_number, 4);
  for (int i = 0; i < 4; ++i) tap("UpButton");
  run("frames 2");
  EXPECT_EQ(m.current_state_name(), "0out");
  EXPECT_GT(front().y, out1.y + 0.05f);
  picture("0out");
  tap("UpButton");
  EXPECT_EQ(a->frame_number, 0);
  const float out_reach = reach();

  // In: the arms fold along the cassette over a second, the front bar comes back to the wall.
  tap("InButton");
  EXPECT_GT(out_reach, 2.0f);  // 250 cm arms
  run("frames 30");
  picture("folding");
  EXPECT_LT(reach(), out_reach - 0.5f) << "half way in";
  EXPECT_GT(reach(), 0.5f) << "half way in";
  run("frames 40");
  EXPECT_EQ(m.current_state_name(), "0in");
  EXPECT_LT(reach(), 0.45f);
  picture("0in");
  tap("DownButton");  // a step while in stays in
  run("frames 2");
  EXPECT_EQ(m.current_state_name(), "1in");
  tap("OutButton");
  run("frames 70");
  EXPECT_EQ(m.current_state_name(), "1out");
  EXPECT_NEAR(glm::distance(front(), out1), 0, 0.01f);

  // Closing folds them too and spends its trigger; opening brings back the step's pose.
  run("tap Canvas/ARMenu/AnimPanel/CloseButton\nwait 1.5\n");
  EXPECT_EQ(m.current_state_name(), "1in");
  picture("closed");
  run("tap Canvas/ARMenu/AnimPanel/OpenButton\nwait 1.5\n");
  EXPECT_EQ(m.current_state_name(), "1out");
  EXPECT_FALSE(m.is_trigger_set("In"));
  EXPECT_FALSE(m.is_trigger_set("Out"));
  EXPECT_NEAR(glm::distance(front(), out1), 0, 0.01f);
}

TEST_F(AwningsWalk, CassetteAwningClosesAndOpensToTheSameFront) {
  pick(2, 1, "look 0 2.5 2.5");
  FullCasetteController* f = FullCasetteController::Instance();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(shown(kAngle));
  run("slide Canvas/ARMenu/SizePanel/WidthSlider/Slider 1\nslide Canvas/ARMenu/SizePanel/HeightSlider/Slider 3\n"
      "wait 0.2\nexpect-text Canvas/ARMenu/SizePanel/SizeText 550 x 300\\ncm\n");
  const sv::Vec3 front = f->front->transform().local_position();
  // The arms go into the cassette with the fabric and come out with it.
  ASSERT_EQ(f->openCloseAnimators.size(), 1u);
  ASSERT_TRUE(f->openCloseAnimators[0]);
  const sv::Node& arms = f->openCloseAnimators[0]->node();
  run("tap Canvas/ARMenu/AnimPanel/CloseButton\nwait 1\n");
  EXPECT_NE(f->front->transform().local_position(), front);
  EXPECT_LT(arms.transform().local_scale().x, 0.01f) << "a closed cassette awning shows no arms";
  run("tap Canvas/ARMenu/AnimPanel/OpenButton\nwait 1\n");
  EXPECT_EQ(f->front->transform().local_position(), front);
  EXPECT_FLOAT_EQ(arms.transform().local_scale().x, 1.0f);
}

TEST_F(AwningsWalk, PergolaTurnsOnTheFloorWhileAButtonIsHeld) {
  pick(3, 0, "look 0 0 1.2");
  CaldoreviaController* p = CaldoreviaController::Instance();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(shown(kRight));
  EXPECT_TRUE(shown(kLeft));
  EXPECT_TRUE(shown(kAngle));
  EXPECT_FALSE(shown(kSteps)) << "the pergola takes no step commands";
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

// Put on the floor first and then aimed at a wall, the pergola stands against the wall on the
// floor, not at the height the camera aimed at.
TEST_F(AwningsWalk, PergolaFromTheFloorToAWallStaysOnTheFloor) {
  pick(3, 0, "move 0 1.6 -2.3\nlook 0 0 2.0\nwait 2\nlook 0 1.2 2.5");
  CaldoreviaController* p = CaldoreviaController::Instance();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->OnWall());
  const sv::Vec3 at = p->node().transform().position();
  EXPECT_NEAR(at.y, 0, 1e-3f) << "the pergola hangs on the wall";
  EXPECT_NEAR(at.z, 2.5f, 1e-3f) << "not against the back wall";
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
