// Math vocabulary of the engine, over glm. Angles in degrees at the API, radians inside glm.
#pragma once
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>

namespace sv {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;  // (w, x, y, z) constructor order
using Mat4 = glm::mat4;

// RGBA, linear 0..1.
struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  bool operator==(const Color&) const = default;
};

struct Bounds {
  Vec3 center{0};
  Vec3 extents{0};  // half size

  Vec3 min() const { return center - extents; }
  Vec3 max() const { return center + extents; }
  Vec3 size() const { return extents * 2.0f; }
  static Bounds from_min_max(Vec3 lo, Vec3 hi) { return {(lo + hi) * 0.5f, (hi - lo) * 0.5f}; }
  void encapsulate(Vec3 p) { *this = from_min_max(glm::min(min(), p), glm::max(max(), p)); }
  void encapsulate(const Bounds& b) {
    *this = from_min_max(glm::min(min(), b.min()), glm::max(max(), b.max()));
  }
  bool contains(Vec3 p) const {
    Vec3 d = glm::abs(p - center);
    return d.x <= extents.x && d.y <= extents.y && d.z <= extents.z;
  }
};

// Points p with dot(normal, p) + distance == 0.
struct Plane {
  Vec3 normal{0, 1, 0};
  float distance = 0;
  static Plane from_point_normal(Vec3 point, Vec3 n) {
    n = glm::normalize(n);
    return {n, -glm::dot(n, point)};
  }
  float signed_distance(Vec3 p) const { return glm::dot(normal, p) + distance; }
};

struct Ray {
  Vec3 origin{0};
  Vec3 direction{0, 0, 1};
};

// Euler angles in degrees, applied Z, then X, then Y (the usual yaw-pitch-roll of a Y-up,
// left-handed editor convention), matching from_euler/to_euler below.
Quat quat_from_euler(Vec3 degrees);
Vec3 euler_from_quat(Quat q);  // each component normalised to [0, 360)
Quat quat_angle_axis(float degrees, Vec3 axis);
Quat quat_look_rotation(Vec3 forward, Vec3 up = {0, 1, 0});
float normalize_angle(float degrees);  // into [0, 360)
float move_towards(float current, float target, float max_delta);
float lerp(float a, float b, float t);
float inverse_lerp(float a, float b, float v);
inline float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
inline Vec3 transform_point(const Mat4& m, Vec3 p) { return Vec3(m * Vec4(p, 1.0f)); }
inline Vec3 transform_vector(const Mat4& m, Vec3 v) { return Vec3(m * Vec4(v, 0.0f)); }
Bounds transform_bounds(const Mat4& m, const Bounds& b);

}  // namespace sv
