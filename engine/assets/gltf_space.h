// How glTF maps onto the engine, shared by the bundle reader and the glb writer of the tools.
//
// glTF is right-handed, the engine left-handed: X is mirrored (positions, normals, rotations,
// blend-shape deltas), triangle winding reversed and v flipped.
#pragma once
#include <string_view>

#include "engine/core/math.h"

namespace sv::gltf {

constexpr std::string_view kTemplatesScene = "templates";
constexpr const char* kTextureTransform = "KHR_texture_transform";

inline Vec3 mirror(Vec3 v) { return {-v.x, v.y, v.z}; }
// Mirroring X turns a rotation about axis a into one about (a.x, -a.y, -a.z) by the same
// angle: the quaternion (w, x, y, z) becomes (w, x, -y, -z).
inline Quat mirror(Quat q) { return Quat(q.w, q.x, -q.y, -q.z); }

}  // namespace sv::gltf
