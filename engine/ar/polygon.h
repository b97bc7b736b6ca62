// Simple-polygon helpers for plane outlines (2-D, plane space). Concave outlines are fine;
// holes are not.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/math.h"

namespace sv {

// Even-odd test; points exactly on an edge may fall either way.
bool point_in_polygon(Vec2 p, const Vec2* polygon, std::size_t count);
inline bool point_in_polygon(Vec2 p, const std::vector<Vec2>& polygon) {
  return point_in_polygon(p, polygon.data(), polygon.size());
}
// Positive when the vertices run counter-clockwise (x right, y up).
float polygon_signed_area(const std::vector<Vec2>& polygon);
// At least 3 vertices, non-zero area, and no two non-adjacent edges touch.
bool polygon_is_simple(const std::vector<Vec2>& polygon);
// Triangle indices (three per triangle) covering a simple polygon, by ear clipping, wound
// like the polygon. Empty for fewer than 3 vertices.
std::vector<std::uint32_t> triangulate_polygon(const std::vector<Vec2>& polygon);

}  // namespace sv
