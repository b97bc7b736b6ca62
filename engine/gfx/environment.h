// Private to engine/gfx: the image-based light, worked out once on the CPU when an
// environment is set (at start the neutral studio, in the simulated room the room itself),
// never per frame: the irradiance as nine spherical-harmonic terms, a prefiltered specular
// cube (level i for roughness i / (levels - 1), GGX importance sampled), and the split-sum
// table of the BRDF that goes with it.
#pragma once
#include <array>
#include <functional>
#include <vector>

#include "engine/core/math.h"

namespace sv {
struct Room;
}

namespace sv::gfx_detail {

// Linear radiance arriving from a world direction (unit length).
using Environment = std::function<Vec3(Vec3 direction)>;

// A soft grey studio: bright overhead, darker floor, a large soft key box above and behind
// the camera's left shoulder and a weaker fill on the right. No file: made from a formula.
Vec3 studio_environment(Vec3 direction);
// The room seen from its middle at eye height: each plane's and region's display colour,
// in linear light, as a lit room shows them; open directions are the studio's.
Environment room_environment(const Room& room);

struct PrefilteredEnvironment {
  static constexpr int kSize = 32;   // level 0 face size
  static constexpr int kLevels = 6;  // 32 down to 1
  // levels[l][face] holds (size >> l)^2 RGB texels, rows as OpenGL takes cube faces.
  std::array<std::array<std::vector<float>, 6>, kLevels> levels;
  // Irradiance / pi with the basis constants folded in, in the order the shader sums them.
  std::array<Vec3, 9> sh{};
};
PrefilteredEnvironment prefilter_environment(const Environment& environment);

// The split-sum table: for (n.v, roughness) on a size x size grid, the scale and bias of F0
// (RG pairs, n.v along a row, roughness down the rows).
std::vector<float> brdf_table(int size);

// The unit direction of a cube face's texel centre (OpenGL's face order and orientation).
Vec3 cube_direction(int face, int x, int y, int size);

}  // namespace sv::gfx_detail
