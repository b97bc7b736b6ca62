/*
 * Holds the camera's pose and lens settings and converts between world space and screen pixels.
 * Rotation changes go through set_rotation(), which also refreshes the inverse that
 * world_to_screen() uses, and set_fov_y() likewise refreshes the cached tangent, so these members
 * must be set together. screen_point_to_ray() and world_to_screen() undo each other, apart from
 * the depth along the ray.
 */
#include "engine/ar/camera.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace sv {

// Fills the cached tangent, which starts at 0 and is a divisor in world_to_screen().
ArCamera::ArCamera() { set_fov_y(fov_y_); }

void ArCamera::set_position(Vec3 position) {
  position_ = position;
  Vec3 d = target_ - position_;
  // Within a micrometre of the target there is no direction to look in, so the old rotation stays.
  if (glm::dot(d, d) > 1e-12f) set_rotation(quat_look_rotation(d));
}

void ArCamera::look_at(Vec3 target) {
  target_ = target;
  Vec3 d = target_ - position_;
  if (glm::dot(d, d) > 1e-12f) set_rotation(quat_look_rotation(d));
}

void ArCamera::set_pose(Vec3 position, Quat rotation) {
  position_ = position;
  set_rotation(rotation);
  target_ = position_ + forward();
}

void ArCamera::set_rotation(Quat q) {
  rotation_ = glm::normalize(q);
  inv_rotation_ = glm::conjugate(rotation_);
}

void ArCamera::set_fov_y(float degrees) {
  fov_y_ = std::clamp(degrees, 1.0f, 179.0f);
  tan_half_fov_ = std::tan(glm::radians(fov_y_) * 0.5f);
}

void ArCamera::set_screen_size(Vec2 pixels) { screen_size_ = glm::max(pixels, Vec2(1)); }

void ArCamera::set_clip(float near_clip, float far_clip) {
  // Keeps near above zero and far beyond near, so the projection's depth range cannot collapse.
  near_ = std::max(near_clip, 1e-4f);
  far_ = std::max(far_clip, near_ * 1.001f);
}

Ray ArCamera::screen_point_to_ray(Vec2 p) const {
  float nx = 2.0f * p.x / screen_size_.x - 1.0f;
  float ny = 2.0f * p.y / screen_size_.y - 1.0f;
  // A camera-space point at depth 1. At 1080 x 1920 and 60 degrees, the middle of the right edge
  // gives x = 1 * 0.577 * 0.5625 = 0.325, y = 0.
  Vec3 local(nx * tan_half_fov_ * aspect(), ny * tan_half_fov_, 1.0f);
  return {position_, glm::normalize(rotation_ * local)};
}

Vec3 ArCamera::world_to_screen(Vec3 world) const {
  Vec3 local = inv_rotation_ * (world - position_);
  float z = local.z;
  // A point in the camera's own plane has no projection; keep the result finite.
  float zs = std::abs(z) < 1e-7f ? (z < 0 ? -1e-7f : 1e-7f) : z;
  float k = 1.0f / (zs * tan_half_fov_);
  float nx = local.x * k * (screen_size_.y / screen_size_.x);
  float ny = local.y * k;
  return {(nx + 1.0f) * 0.5f * screen_size_.x, (ny + 1.0f) * 0.5f * screen_size_.y, z};
}

bool ArCamera::in_view(Vec3 world) const {
  Vec3 s = world_to_screen(world);
  // The depth test also drops points behind the camera, whose x and y can still land on the
  // screen.
  return s.z > near_ && s.x >= 0 && s.y >= 0 && s.x <= screen_size_.x && s.y <= screen_size_.y;
}

Mat4 ArCamera::view_matrix() const {
  Mat4 world_from_camera = glm::translate(Mat4(1), position_) * glm::mat4_cast(rotation_);
  return glm::inverse(world_from_camera);
}

Mat4 ArCamera::projection_matrix() const {
  return glm::perspectiveLH_NO(glm::radians(fov_y_), aspect(), near_, far_);
}

}  // namespace sv
