// A pinhole camera: the device camera of the AR view. The window, the script (`move` sets
// the position, `look` the target) or a test moves it; raycasts start from it.
//
// It keeps a target point: set_position() keeps looking at the target, look_at() turns
// towards a new one, set_pose() sets position and rotation outright (the target becomes a
// point one metre ahead). Screen points are pixels, origin bottom-left, y up.
#pragma once
#include "engine/core/math.h"

namespace sv {

class ArCamera {
 public:
  ArCamera();

  Vec3 position() const { return position_; }
  Quat rotation() const { return rotation_; }
  Vec3 target() const { return target_; }
  Vec3 forward() const { return rotation_ * Vec3(0, 0, 1); }
  Vec3 right() const { return rotation_ * Vec3(1, 0, 0); }
  Vec3 up() const { return rotation_ * Vec3(0, 1, 0); }

  void set_position(Vec3 position);  // still looks at target(), unless it is the target
  void look_at(Vec3 target);         // upright: no roll
  void set_pose(Vec3 position, Quat rotation);

  float fov_y() const { return fov_y_; }  // vertical field of view, degrees
  void set_fov_y(float degrees);          // clamped to [1, 179]
  Vec2 screen_size() const { return screen_size_; }  // pixels
  void set_screen_size(Vec2 pixels);      // each side at least 1
  float aspect() const { return screen_size_.x / screen_size_.y; }
  float near_clip() const { return near_; }
  float far_clip() const { return far_; }
  void set_clip(float near_clip, float far_clip);

  // The ray from the camera through a screen point (unit direction).
  Ray screen_point_to_ray(Vec2 screen_point) const;
  // Screen pixels (x, y) and the depth along forward() in metres (negative: behind).
  Vec3 world_to_screen(Vec3 world) const;
  // In front (beyond the near clip) and within the screen rectangle.
  bool in_view(Vec3 world) const;

  // World to camera space (+X right, +Y up, +Z forward), and camera space to OpenGL clip
  // space (depth -1 at the near clip, +1 at the far clip).
  Mat4 view_matrix() const;
  Mat4 projection_matrix() const;

 private:
  Vec3 position_{0};
  Quat rotation_{1, 0, 0, 0};
  Vec3 target_{0, 0, 1};
  float fov_y_ = 60;
  Vec2 screen_size_{1080, 1920};
  float near_ = 0.05f;
  float far_ = 100;
  float tan_half_fov_ = 0;
  Quat inv_rotation_{1, 0, 0, 0};  // cached: world_to_screen runs per feature point per frame
  void set_rotation(Quat q);
};

}  // namespace sv
