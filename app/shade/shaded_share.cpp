#include "app/shade/shaded_share.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sv::app {
namespace {

struct P2 {
  float u, v;
};

// Twice the signed area of (a, b, p): which side of a -> b the point p lies on.
float edge(P2 a, P2 b, P2 p) { return (b.u - a.u) * (p.v - a.v) - (b.v - a.v) * (p.u - a.u); }

// Marks the cells whose centres lie inside the triangle (in cell units).
void fill(std::vector<std::uint8_t>& cells, int n, P2 a, P2 b, P2 c) {
  float area = edge(a, b, c);
  if (std::fabs(area) < 1e-12f) return;
  if (area < 0) std::swap(b, c), area = -area;
  const int u0 = std::max(0, static_cast<int>(std::floor(std::min({a.u, b.u, c.u}) - 0.5f)));
  const int u1 = std::min(n - 1, static_cast<int>(std::ceil(std::max({a.u, b.u, c.u}) - 0.5f)));
  const int v0 = std::max(0, static_cast<int>(std::floor(std::min({a.v, b.v, c.v}) - 0.5f)));
  const int v1 = std::min(n - 1, static_cast<int>(std::ceil(std::max({a.v, b.v, c.v}) - 0.5f)));
  for (int v = v0; v <= v1; ++v)
    for (int u = u0; u <= u1; ++u) {
      const P2 p{u + 0.5f, v + 0.5f};
      if (edge(a, b, p) >= 0 && edge(b, c, p) >= 0 && edge(c, a, p) >= 0) cells[v * n + u] = 1;
    }
}

}  // namespace

Terrace Terrace::in_front_of(Vec3 wall_base, Vec3 wall_normal, float width, float depth) {
  Vec3 out{wall_normal.x, 0, wall_normal.z};
  out = glm::length(out) > 1e-6f ? glm::normalize(out) : Vec3(0, 0, 1);
  // Along the wall, to the right as one stands on the terrace facing the wall.
  const Vec3 along = glm::normalize(glm::cross(Vec3(0, 1, 0), out));
  Terrace t;
  t.out = out;
  t.along = along;
  t.width = width;
  t.depth = depth;
  t.origin = wall_base - along * (width / 2);
  return t;
}

Shade shaded_share(const std::vector<Triangle>& casters, const Terrace& terrace, Vec3 to_sun, int grid) {
  Shade out;
  if (!(glm::length(to_sun) > 0) || to_sun.y <= 0) {
    out.sun_down = true;
    return out;
  }
  to_sun = glm::normalize(to_sun);
  if (glm::dot(to_sun, terrace.out) <= 0) {
    out.wall_shades = true;
    return out;
  }
  const int n = std::clamp(grid, 1, 1024);
  if (!(terrace.width > 0) || !(terrace.depth > 0)) return out;
  const float floor_y = terrace.origin.y;
  const float su = static_cast<float>(n) / terrace.width, sv_ = static_cast<float>(n) / terrace.depth;
  // A point's shadow on the floor, in cell units of the terrace grid.
  auto project = [&](Vec3 p) {
    const Vec3 q = p - to_sun * ((p.y - floor_y) / to_sun.y) - terrace.origin;
    return P2{glm::dot(q, terrace.along) * su, glm::dot(q, terrace.out) * sv_};
  };
  std::vector<std::uint8_t> cells(static_cast<std::size_t>(n) * n, 0);
  for (const Triangle& t : casters) {
    // Only what stands above the floor casts a shadow on it: clip the triangle there.
    const Vec3 in[3] = {t.a, t.b, t.c};
    Vec3 poly[4];
    int count = 0;
    for (int i = 0; i < 3; ++i) {
      const Vec3 p = in[i], q = in[(i + 1) % 3];
      const bool p_up = p.y >= floor_y, q_up = q.y >= floor_y;
      if (p_up) poly[count++] = p;
      if (p_up != q_up) poly[count++] = p + (q - p) * ((floor_y - p.y) / (q.y - p.y));
    }
    if (count < 3) continue;
    const P2 a = project(poly[0]);
    for (int i = 1; i + 1 < count; ++i) fill(cells, n, a, project(poly[i]), project(poly[i + 1]));
  }
  std::size_t shaded = 0;
  for (std::uint8_t c : cells) shaded += c;
  out.share = static_cast<float>(shaded) / static_cast<float>(cells.size());
  return out;
}

Vec3 north_from_wall(Vec3 wall_normal, double heading_degrees) {
  Vec3 n{wall_normal.x, 0, wall_normal.z};
  n = glm::length(n) > 1e-6f ? glm::normalize(n) : Vec3(0, 0, 1);
  // The wall faces `heading` clockwise from north, so north is the normal turned back
  // anticlockwise (seen from above) by as much.
  const float h = glm::radians(static_cast<float>(heading_degrees));
  return {n.x * std::cos(h) - n.z * std::sin(h), 0, n.x * std::sin(h) + n.z * std::cos(h)};
}

Vec3 to_sun_in_world(const SunPosition& sun, Vec3 north) {
  const SunDirection d = sun_direction(sun, north.x, north.z);
  return {static_cast<float>(d.x), static_cast<float>(d.y), static_cast<float>(d.z)};
}

std::vector<ShadeHour> day_chart(const std::vector<Triangle>& casters, const Terrace& terrace, const SunPlace& place,
                                 int year, int month, int day, double utc_offset, Vec3 north, double step_minutes,
                                 int grid) {
  std::vector<ShadeHour> out;
  const SunDay d = sun_day(place, year, month, day, utc_offset);
  if (d.down_all_day) return out;
  const double from = d.sunrise_minutes.value_or(0), to = d.sunset_minutes.value_or(1439);
  const double step = std::max(step_minutes, 1.0);
  auto sample = [&](double minutes) {
    LocalTime t{year, month, day, 0, 0, 0, utc_offset};
    const double whole = std::floor(minutes);
    t.hour = static_cast<int>(whole) / 60;
    t.minute = static_cast<int>(whole) % 60;
    t.second = (minutes - whole) * 60;
    out.push_back({minutes, shaded_share(casters, terrace, to_sun_in_world(sun_position(place, t), north), grid)});
  };
  for (double m = from; m < to; m += step) sample(m);
  sample(to);
  return out;
}

}  // namespace sv::app
