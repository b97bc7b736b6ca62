/*
 * Computes image-based light on the CPU. An Environment maps a unit direction to linear radiance:
 * studio_environment() is a fixed one, and room_environment() builds one that casts a ray at
 * copies of a room's surfaces. prefilter_environment() samples such a function into cube map
 * levels of growing roughness and nine irradiance terms, while brdf_table() tabulates the part of
 * the reflection that does not depend on the environment.
 */
#include "engine/gfx/environment.h"

#include <algorithm>
#include <cmath>

#include "engine/ar/polygon.h"
#include "engine/ar/room.h"

namespace sv::gfx_detail {
namespace {

constexpr float kPi = 3.14159265f;

// Hammersley point i of n.
Vec2 hammersley(std::uint32_t i, std::uint32_t n) {
  // Swapping ever smaller groups reverses the 32 bits, and the last factor is 2^-32: i = 1 becomes
  // 0x80000000, so y is 0.5, and i = 3 gives 0.75.
  std::uint32_t b = i;
  b = (b << 16u) | (b >> 16u);
  b = ((b & 0x55555555u) << 1u) | ((b & 0xAAAAAAAAu) >> 1u);
  b = ((b & 0x33333333u) << 2u) | ((b & 0xCCCCCCCCu) >> 2u);
  b = ((b & 0x0F0F0F0Fu) << 4u) | ((b & 0xF0F0F0F0u) >> 4u);
  b = ((b & 0x00FF00FFu) << 8u) | ((b & 0xFF00FF00u) >> 8u);
  return {static_cast<float>(i) / static_cast<float>(n), static_cast<float>(b) * 2.3283064365386963e-10f};
}

// A GGX half vector around n for roughness alpha = r^2.
Vec3 ggx_half(Vec2 xi, float alpha, Vec3 n) {
  const float phi = 2 * kPi * xi.x;
  // xi.y = 0 gives n itself, and a smaller alpha pulls the other samples closer to n. xi.y must
  // stay below 1, as it does for hammersley()'s points here.
  const float cos_t = std::sqrt((1 - xi.y) / (1 + (alpha * alpha - 1) * xi.y));
  const float sin_t = std::sqrt(std::max(0.0f, 1 - cos_t * cos_t));
  // The helper axis must not lie along n, or the cross product vanishes; near the poles x takes
  // over from y.
  const Vec3 up = std::abs(n.y) < 0.999f ? Vec3(0, 1, 0) : Vec3(1, 0, 0);
  const Vec3 tx = glm::normalize(glm::cross(up, n));
  const Vec3 ty = glm::cross(n, tx);
  return glm::normalize(tx * (sin_t * std::cos(phi)) + ty * (sin_t * std::sin(phi)) + n * cos_t);
}

float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
Vec3 linear(const Color& c) { return {srgb_to_linear(c.r), srgb_to_linear(c.g), srgb_to_linear(c.b)}; }

float lobe(Vec3 d, Vec3 towards, float sharpness) {
  // Without the clamp an even power such as 24 would light the opposite side as well. At 30
  // degrees off the axis that power leaves about 0.03.
  const float c = std::max(0.0f, glm::dot(d, towards));
  return std::pow(c, sharpness);
}

}  // namespace

Vec3 cube_direction(int face, int x, int y, int size) {
  // Texel centres: at size 4, x = 0 gives -0.75 and x = 3 gives 0.75. The faces below follow GL's
  // cube map order and orientation (+x, -x, +y, -y, +z, -z).
  const float s = 2 * (static_cast<float>(x) + 0.5f) / static_cast<float>(size) - 1;
  const float t = 2 * (static_cast<float>(y) + 0.5f) / static_cast<float>(size) - 1;
  Vec3 d;
  switch (face) {
    case 0: d = {1, -t, -s}; break;
    case 1: d = {-1, -t, s}; break;
    case 2: d = {s, 1, t}; break;
    case 3: d = {s, -1, -t}; break;
    case 4: d = {s, -t, 1}; break;
    default: d = {-s, -t, -1}; break;
  }
  return glm::normalize(d);
}

Vec3 studio_environment(Vec3 d) {
  // Ceiling to floor: 0.6 overhead, 0.45 at the horizon, 0.2 below.
  const float h = d.y;
  const float grey = h >= 0 ? 0.45f + 0.15f * h : 0.45f + 0.25f * h;
  static const Vec3 key = glm::normalize(Vec3(-0.45f, 0.75f, -0.5f));
  static const Vec3 fill = glm::normalize(Vec3(0.8f, 0.35f, -0.45f));
  static const Vec3 rim = glm::normalize(Vec3(0.1f, 0.5f, 1.0f));
  // Not limited to 1: towards the key light it is about 0.56 + 3 = 3.56.
  const float v = grey + 3.0f * lobe(d, key, 24) + 0.8f * lobe(d, fill, 10) + 0.6f * lobe(d, rim, 16);
  return Vec3(v);
}

Environment room_environment(const Room& room) {
  // Holds copies, so the returned function does not depend on the room staying alive.
  struct Surface {
    Pose pose;
    Vec3 normal;
    std::vector<Vec2> outline;
    Vec3 radiance;
  };
  std::vector<Surface> surfaces;
  Vec3 middle(0);
  for (const RoomPlane& p : room.planes) {
    surfaces.push_back({p.pose, glm::normalize(p.pose.up()), p.outline, linear(p.color) * 0.9f});
    middle += p.pose.position;
  }
  // Regions (windows, doors) lie a little in front of their planes and win over them; a
  // region's colour is daylight, brighter than the lit walls.
  for (const RoomRegion& r : room.regions)
    if (const RoomPlane* on = room.find_plane(r.plane)) {
      Pose pose = on->pose;
      pose.position += glm::normalize(on->pose.up()) * 0.001f;
      surfaces.push_back({pose, glm::normalize(on->pose.up()), r.outline, linear(r.color) * 2.5f});
    }
  // Rays start at the mean of the plane positions, moved to the default camera's height. Without
  // planes the mean stays at the origin.
  if (!room.planes.empty()) middle /= static_cast<float>(room.planes.size());
  middle.y = room.default_camera.position.y;
  return [surfaces = std::move(surfaces), middle](Vec3 d) {
    float nearest = 1e30f;
    // Stays the answer for a direction that hits no surface.
    Vec3 out = studio_environment(d) * 0.6f;
    for (const Surface& s : surfaces) {
      const float den = glm::dot(d, s.normal);
      if (std::abs(den) < 1e-5f) continue;
      // Distance along d to the surface's plane: a wall 3 away met at den = 0.5 gives t = 6. A
      // later surface up to 0.0005 behind the nearest still replaces it.
      const float t = glm::dot(s.pose.position - middle, s.normal) / den;
      if (t <= 0 || t > nearest + 0.0005f) continue;
      const Vec3 local = s.pose.to_local(middle + d * t);
      if (!point_in_polygon(Vec2(local.x, local.z), s.outline)) continue;
      nearest = t;
      out = s.radiance;
    }
    return out;
  };
}

PrefilteredEnvironment prefilter_environment(const Environment& environment) {
  PrefilteredEnvironment out;
  constexpr int n0 = PrefilteredEnvironment::kSize;
  // Level 0: the environment itself; its texels also give the irradiance terms.
  std::array<double, 27> sh{};
  for (int f = 0; f < 6; ++f) {
    std::vector<float>& texels = out.levels[0][f];
    texels.resize(static_cast<std::size_t>(n0 * n0 * 3));
    for (int y = 0; y < n0; ++y)
      for (int x = 0; x < n0; ++x) {
        const Vec3 d = cube_direction(f, x, y, n0);
        const Vec3 c = environment(d);
        float* t = &texels[static_cast<std::size_t>((y * n0 + x) * 3)];
        t[0] = c.x, t[1] = c.y, t[2] = c.z;
        const float s = 2 * (x + 0.5f) / n0 - 1, u = 2 * (y + 0.5f) / n0 - 1;
        // The texel's solid angle: 4 / n0^2 at the middle of a face, down to about 0.77 / n0^2 in
        // the corners. Over the six faces the weights add up to about 4 pi.
        const double w = 4.0 / (std::pow(1.0 + s * s + u * u, 1.5) * n0 * n0);
        const double basis[9] = {0.282095,
                                 0.488603 * d.y,
                                 0.488603 * d.z,
                                 0.488603 * d.x,
                                 1.092548 * d.x * d.y,
                                 1.092548 * d.y * d.z,
                                 0.315392 * (3 * d.z * d.z - 1),
                                 1.092548 * d.x * d.z,
                                 0.546274 * (d.x * d.x - d.y * d.y)};
        for (int k = 0; k < 9; ++k)
          for (int ch = 0; ch < 3; ++ch) sh[k * 3 + ch] += basis[k] * w * c[ch];
      }
  }
  // Convolved with the cosine lobe (pi, 2 pi / 3, pi / 4 per band), over pi, times each
  // basis function's constant: the shader then only multiplies by the polynomials.
  const double band[9] = {1.0, 2.0 / 3, 2.0 / 3, 2.0 / 3, 0.25, 0.25, 0.25, 0.25, 0.25};
  const double constant[9] = {0.282095, 0.488603, 0.488603, 0.488603, 1.092548, 1.092548, 0.315392, 1.092548, 0.546274};
  // Basis, band and constant must share one order. A uniform radiance of 1 gives 0.282095 * 4 pi *
  // 0.282095 = 1 in the first term and about 0 in the others.
  for (int k = 0; k < 9; ++k)
    for (int ch = 0; ch < 3; ++ch) out.sh[k][ch] = static_cast<float>(sh[k * 3 + ch] * band[k] * constant[k]);

  // Rougher levels: GGX lobes around the mirror direction (n = v = r), weighted by n.l.
  constexpr std::uint32_t kSamples = 48;
  for (int l = 1; l < PrefilteredEnvironment::kLevels; ++l) {
    const int n = n0 >> l;
    const float rough = static_cast<float>(l) / (PrefilteredEnvironment::kLevels - 1);
    const float alpha = rough * rough;
    for (int f = 0; f < 6; ++f) {
      std::vector<float>& texels = out.levels[l][f];
      texels.resize(static_cast<std::size_t>(n * n * 3));
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
          const Vec3 nrm = cube_direction(f, x, y, n);
          Vec3 sum(0);
          float weight = 0;
          for (std::uint32_t i = 0; i < kSamples; ++i) {
            const Vec3 h = ggx_half(hammersley(i, kSamples), alpha, nrm);
            const Vec3 light = 2 * glm::dot(nrm, h) * h - nrm;
            const float nl = glm::dot(nrm, light);
            if (nl <= 0) continue;
            sum += environment(light) * nl;
            weight += nl;
          }
          // Dividing by the summed weights rather than the sample count keeps a uniform
          // environment unchanged at each level.
          const Vec3 c = weight > 0 ? sum / weight : Vec3(0);
          float* t = &texels[static_cast<std::size_t>((y * n + x) * 3)];
          t[0] = c.x, t[1] = c.y, t[2] = c.z;
        }
    }
  }
  return out;
}

std::vector<float> brdf_table(int size) {
  std::vector<float> out(static_cast<std::size_t>(size * size * 2));
  constexpr std::uint32_t kSamples = 64;
  for (int y = 0; y < size; ++y) {
    // Texel centres keep roughness and nv above 0, so the visibility term below has no zero
    // divisor.
    const float rough = (static_cast<float>(y) + 0.5f) / static_cast<float>(size);
    const float alpha = rough * rough, a2 = alpha * alpha;
    for (int x = 0; x < size; ++x) {
      const float nv = (static_cast<float>(x) + 0.5f) / static_cast<float>(size);
      const Vec3 v(std::sqrt(1 - nv * nv), 0, nv), n(0, 0, 1);
      float a = 0, b = 0;
      for (std::uint32_t i = 0; i < kSamples; ++i) {
        const Vec3 h = ggx_half(hammersley(i, kSamples), alpha, n);
        const Vec3 l = 2 * glm::dot(v, h) * h - v;
        const float nl = std::max(l.z, 0.0f), nh = std::max(h.z, 0.0f), vh = std::max(glm::dot(v, h), 0.0f);
        if (nl <= 0) continue;
        // Height-correlated Smith visibility, as the shader's key light uses.
        const float vis = 0.5f / (nl * std::sqrt(nv * nv * (1 - a2) + a2) + nv * std::sqrt(nl * nl * (1 - a2) + a2));
        // The GGX density cancels against the sampling probability, which leaves this factor.
        const float g = 4 * vis * nl * vh / std::max(nh, 1e-6f);
        // Schlick's term, split so that the reflectance f0 can be applied later as f0 * a + b; vh
        // = 0.5 gives 0.03125.
        const float fc = std::pow(1 - vh, 5.0f);
        a += (1 - fc) * g;
        b += fc * g;
      }
      // Samples below the surface were skipped but still count in the divisor, as they reflect
      // nothing.
      out[static_cast<std::size_t>((y * size + x) * 2)] = a / kSamples;
      out[static_cast<std::size_t>((y * size + x) * 2 + 1)] = b / kSamples;
    }
  }
  return out;
}

}  // namespace sv::gfx_detail
