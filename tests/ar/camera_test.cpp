/*
 * Pins down the AR camera's geometry by checking its operations against each other. Rays built
 * from screen points are compared with hand-worked angles and then projected back to the pixels
 * they came from, and that projection is compared with the view and projection matrices. The
 * remaining cases cover how position, target and orientation follow one another when the camera
 * moves, and which points count as visible. Tests build their own camera, so they share only the
 * table of aims.
 */
#include "engine/ar/camera.h"

#include <gtest/gtest.h>

namespace sv {
namespace {

void expect_near(Vec3 a, Vec3 b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

struct Aim {
  Vec3 position, target;
};

// None of the aims is exactly vertical: even the steep one moves about 0.94 sideways while
// dropping 1.5. That keeps the roll-free right axis defined, which the first test relies on.
const Aim kAims[] = {
    {{0, 1.5f, 0}, {0, 1.5f, 3}},        // straight ahead along +Z
    {{0, 1.5f, -1.5f}, {0, 1.4f, 2.5f}}, // the showroom's default
    {{1, 1.2f, 0}, {3, 1.2f, 0}},        // facing +X
    {{0, 1.5f, 0}, {0.5f, 0, 0.8f}},     // steeply down at the floor
    {{2, 2, 2}, {-1, 0.5f, -3}},         // behind-left, downwards
};

TEST(ArCamera, CentreRayPointsAlongForwardAtTheTarget) {
  for (const Aim& a : kAims) {
    ArCamera cam;
    cam.set_screen_size({1080, 1920});
    cam.set_position(a.position);
    cam.look_at(a.target);
    Ray r = cam.screen_point_to_ray({540, 960});
    expect_near(r.origin, a.position);
    expect_near(r.direction, cam.forward());
    expect_near(r.direction, glm::normalize(a.target - a.position));
    EXPECT_NEAR(cam.right().y, 0, 1e-5f) << "look_at must not roll the camera";
  }
}

TEST(ArCamera, ScreenOriginIsBottomLeftAndEdgesSpanTheFieldOfView) {
  ArCamera cam;
  cam.set_screen_size({800, 600});
  cam.set_fov_y(60);
  cam.set_pose({0, 0, 0}, Quat(1, 0, 0, 0));  // forward +Z, right +X, up +Y
  Ray top = cam.screen_point_to_ray({400, 600});
  EXPECT_GT(top.direction.y, 0);
  EXPECT_NEAR(glm::degrees(std::atan2(top.direction.y, top.direction.z)), 30, 1e-3);
  Ray right = cam.screen_point_to_ray({800, 300});
  EXPECT_GT(right.direction.x, 0);
  // The 60 degree field of view is vertical, so the sides follow from the aspect ratio: tan 30 is
  // 0.577, times 800/600 is 0.770, or about 37.6 degrees.
  float half_h = glm::degrees(std::atan(std::tan(glm::radians(30.0f)) * 800.0f / 600.0f));
  EXPECT_NEAR(glm::degrees(std::atan2(right.direction.x, right.direction.z)), half_h, 1e-3);
}

TEST(ArCamera, WorldToScreenRoundTripsScreenRays) {
  for (const Aim& a : kAims) {
    ArCamera cam;
    cam.set_screen_size({720, 1280});
    cam.set_fov_y(55);
    cam.set_position(a.position);
    cam.look_at(a.target);
    for (Vec2 p : {Vec2(360, 640), Vec2(0, 0), Vec2(720, 1280), Vec2(100, 1100), Vec2(700, 20)})
      for (float d : {0.3f, 2.0f, 9.0f}) {
        Ray r = cam.screen_point_to_ray(p);
        Vec3 s = cam.world_to_screen(r.origin + r.direction * d);
        EXPECT_NEAR(s.x, p.x, 2e-2f);
        EXPECT_NEAR(s.y, p.y, 2e-2f);
        // The returned z is depth along forward, not distance along the ray, so it equals d only
        // for the centre pixel.
        EXPECT_NEAR(s.z, d * glm::dot(r.direction, cam.forward()), 1e-4f);
      }
  }
}

TEST(ArCamera, MatricesAgreeWithWorldToScreen) {
  ArCamera cam;
  cam.set_screen_size({1080, 1920});
  cam.set_position({0.3f, 1.6f, -1});
  cam.look_at({-0.5f, 1.0f, 2.5f});
  Mat4 vp = cam.projection_matrix() * cam.view_matrix();
  for (Vec3 w : {Vec3(0, 1, 2.5f), Vec3(-1, 0.2f, 1), Vec3(0.4f, 2, 3)}) {
    Vec4 clip = vp * Vec4(w, 1);
    Vec3 ndc = Vec3(clip) / clip.w;
    Vec3 s = cam.world_to_screen(w);
    EXPECT_NEAR((ndc.x + 1) * 0.5f * 1080, s.x, 0.05f);
    EXPECT_NEAR((ndc.y + 1) * 0.5f * 1920, s.y, 0.05f);
    EXPECT_GT(ndc.z, -1);
    EXPECT_LT(ndc.z, 1);
  }
}

TEST(ArCamera, MovingKeepsLookingAtTheTarget) {
  ArCamera cam;
  cam.set_position({0, 1.5f, 0});
  cam.look_at({0, 1, 3});
  // Only the position changes here; the target stays at (0, 1, 3) and the camera has to turn.
  cam.set_position({2, 1.5f, 0});
  expect_near(cam.forward(), glm::normalize(Vec3(0, 1, 3) - Vec3(2, 1.5f, 0)));
  // set_pose keeps the orientation and moves the target with it.
  cam.set_pose({0, 0, 0}, quat_angle_axis(90, {0, 1, 0}));
  expect_near(cam.forward(), {1, 0, 0});
  expect_near(cam.target(), {1, 0, 0});
}

TEST(ArCamera, InViewRejectsPointsBehindAndOffScreen) {
  ArCamera cam;
  cam.set_pose({0, 0, 0}, Quat(1, 0, 0, 0));
  EXPECT_TRUE(cam.in_view({0, 0, 2}));
  // Dividing by depth alone would put this point at the screen centre, so the sign of the depth
  // must count.
  EXPECT_FALSE(cam.in_view({0, 0, -2}));
  EXPECT_FALSE(cam.in_view({0, 5, 2}));
  EXPECT_FALSE(cam.in_view({0, 0, 0.01f}));  // nearer than the near clip
}

}  // namespace
}  // namespace sv
