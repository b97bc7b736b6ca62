// The shaded share of a terrace: which part of a floor area in front of a wall lies in the
// shadow of a product, for a sun direction, and hour by hour over a day.
//
// Computed from the product's triangles, not from a picture: each triangle's shadow on the
// flat terrace is the triangle pushed along the sun's rays down to the floor, so the grid
// points it covers are exactly those whose ray towards the sun meets that triangle. That
// costs one small 2D fill per triangle instead of a ray per point and triangle, so a day of
// quarter hours on a fine grid stays within a frame's time.
#pragma once

#include <vector>

#include "engine/core/math.h"
#include "engine/sun/sun.h"

namespace sv::app {

struct Triangle {
  Vec3 a, b, c;
};

// A rectangle on the floor in front of a wall. `origin` is the corner on the wall at the
// start of `along`; `out` points from the wall into the room (the wall's normal, level).
struct Terrace {
  Vec3 origin{0};
  Vec3 along{1, 0, 0};
  Vec3 out{0, 0, 1};
  float width = 1;  // metres along the wall
  float depth = 1;  // metres out from it

  // Centred on `wall_base` (a point where the wall meets the floor), facing `wall_normal`.
  static Terrace in_front_of(Vec3 wall_base, Vec3 wall_normal, float width, float depth);
  Vec3 corner(float u, float v) const { return origin + along * u + out * v; }
};

struct Shade {
  float share = 0;           // 0..1 of the terrace in the product's shadow
  bool sun_down = false;     // the sun is below the horizon: no shadow to speak of
  bool wall_shades = false;  // the sun is behind the wall: the wall shades it all
};

// `to_sun` points towards the sun (need not be unit length); `grid` cells a side.
Shade shaded_share(const std::vector<Triangle>& casters, const Terrace& terrace, Vec3 to_sun, int grid = 64);

// The world's north on the floor, from the wall's outward normal and the compass heading it
// faces (degrees from north, clockwise).
Vec3 north_from_wall(Vec3 wall_normal, double heading_degrees);
Vec3 to_sun_in_world(const SunPosition& sun, Vec3 north);

struct ShadeHour {
  double minutes = 0;  // local clock time of the sample
  Shade shade;
};

// Every `step_minutes` from sunrise to sunset (both included) of the place's day; empty on a
// polar night, all day on a polar day.
std::vector<ShadeHour> day_chart(const std::vector<Triangle>& casters, const Terrace& terrace, const SunPlace& place,
                                 int year, int month, int day, double utc_offset, Vec3 north, double step_minutes = 15,
                                 int grid = 64);

}  // namespace sv::app
