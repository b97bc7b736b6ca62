#include "engine/core/math.h"

#include <cmath>

namespace sv {

// Left-handed, Y up, Z forward: rotation order Z, X, Y (so q = qy * qx * qz).
Quat quat_from_euler(Vec3 d) {
  Quat qx = glm::angleAxis(glm::radians(d.x), Vec3(1, 0, 0));
  Quat qy = glm::angleAxis(glm::radians(d.y), Vec3(0, 1, 0));
  Quat qz = glm::angleAxis(glm::radians(d.z), Vec3(0, 0, 1));
  return glm::normalize(qy * qx * qz);
}

Vec3 euler_from_quat(Quat q) {
  q = glm::normalize(q);
  // Matrix of the rotation; extract for R = Ry * Rx * Rz.
  glm::mat3 m = glm::mat3_cast(q);
  // m[col][row]
  float sx = -m[2][1];
  sx = std::clamp(sx, -1.0f, 1.0f);
  float x = std::asin(sx);
  float y, z;
  if (std::abs(sx) < 0.9999f) {
    y = std::atan2(m[2][0], m[2][2]);
    z = std::atan2(m[0][1], m[1][1]);
  } else {
    // Gimbal lock: put all of the yaw/roll in y.
    y = std::atan2(-m[0][2], m[0][0]);
    z = 0;
  }
  return {normalize_angle(glm::degrees(x)), normalize_angle(glm::degrees(y)),
          normalize_angle(glm::degrees(z))};
}

Quat quat_angle_axis(float degrees, Vec3 axis) {
  return glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
}

Quat quat_look_rotation(Vec3 forward, Vec3 up) {
  Vec3 f = glm::normalize(forward);
  Vec3 r = glm::cross(up, f);
  if (glm::dot(r, r) < 1e-12f) r = glm::cross(Vec3(1, 0, 0), f);
  r = glm::normalize(r);
  Vec3 u = glm::cross(f, r);
  glm::mat3 m(r, u, f);
  return glm::normalize(glm::quat_cast(m));
}

float normalize_angle(float degrees) {
  float a = std::fmod(degrees, 360.0f);
  if (a < 0) a += 360.0f;
  if (a >= 360.0f) a -= 360.0f;
  // Snap values a rounding hair below 360 (or above 0) so reads are stable.
  if (std::abs(a - 360.0f) < 1e-4f || std::abs(a) < 1e-4f) a = 0;
  return a;
}

float move_towards(float current, float target, float max_delta) {
  if (std::abs(target - current) <= max_delta) return target;
  return current + (target > current ? max_delta : -max_delta);
}

float lerp(float a, float b, float t) { return a + (b - a) * clamp01(t); }

float inverse_lerp(float a, float b, float v) {
  if (a == b) return 0;
  return clamp01((v - a) / (b - a));
}

Bounds transform_bounds(const Mat4& m, const Bounds& b) {
  Vec3 c = transform_point(m, b.center);
  Vec3 e{0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) e[i] += std::abs(m[j][i]) * b.extents[j];
  return {c, e};
}

}  // namespace sv
