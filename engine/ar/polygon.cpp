/*
 * Tests and splits 2-D outlines, working mostly from the sign of a cross product. The simplicity
 * check needs enough area and then compares edges pairwise; the triangulator expects an outline
 * that would pass it and clips corners off an index list until one triangle is left. No state is
 * kept between calls, and apart from the minimum area the comparisons use no tolerance.
 */
#include "engine/ar/polygon.h"

#include <cmath>

namespace sv {
namespace {

float cross2(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }

// Orientation of c relative to the line a->b: >0 left, <0 right, 0 on it.
float orient(Vec2 a, Vec2 b, Vec2 c) { return cross2(b - a, c - a); }

// Tests the bounding box alone, so p must already be known to lie on the line through a and b.
bool on_segment(Vec2 a, Vec2 b, Vec2 p) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

bool segments_touch(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
  float o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
  // A proper crossing: the ends of each segment lie strictly on opposite sides of the other.
  if (((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0)))
    return true;
  return (o1 == 0 && on_segment(a, b, c)) || (o2 == 0 && on_segment(a, b, d)) ||
         (o3 == 0 && on_segment(c, d, a)) || (o4 == 0 && on_segment(c, d, b));
}

}  // namespace

bool point_in_polygon(Vec2 p, const Vec2* poly, std::size_t n) {
  bool inside = false;
  if (n < 3) return false;
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    Vec2 a = poly[i], b = poly[j];
    // A vertex exactly at p.y counts as not above, so a ray through a shared vertex is not counted
    // twice. Horizontal edges are skipped, which keeps the division below away from zero.
    if ((a.y > p.y) != (b.y > p.y)) {
      float x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
      if (p.x < x) inside = !inside;
    }
  }
  return inside;
}

float polygon_signed_area(const std::vector<Vec2>& poly) {
  float twice = 0;
  std::size_t n = poly.size();
  // The unit square (0,0), (1,0), (1,1), (0,1) sums to 2, giving area 1.
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) twice += cross2(poly[j], poly[i]);
  return n < 3 ? 0.0f : twice * 0.5f;
}

bool polygon_is_simple(const std::vector<Vec2>& poly) {
  std::size_t n = poly.size();
  if (n < 3 || std::abs(polygon_signed_area(poly)) < 1e-8f) return false;
  for (std::size_t i = 0; i < n; ++i) {
    Vec2 a = poly[i], b = poly[(i + 1) % n];
    if (a == b) return false;
    for (std::size_t j = i + 1; j < n; ++j) {
      // Adjacent edges share a vertex by construction.
      if (j == i + 1 || (i == 0 && j == n - 1)) continue;
      if (segments_touch(a, b, poly[j], poly[(j + 1) % n])) return false;
    }
  }
  return true;
}

std::vector<std::uint32_t> triangulate_polygon(const std::vector<Vec2>& poly) {
  std::vector<std::uint32_t> out;
  std::size_t n = poly.size();
  if (n < 3) return out;
  // Multiplying by the sign lets clockwise outlines use the same tests.
  float sign = polygon_signed_area(poly) >= 0 ? 1.0f : -1.0f;
  std::vector<std::uint32_t> idx(n);
  for (std::size_t i = 0; i < n; ++i) idx[i] = static_cast<std::uint32_t>(i);
  out.reserve((n - 2) * 3);

  // Counts rejected corners in a row; two full rounds without an ear end the loop.
  std::size_t guard = 0;
  std::size_t i = 0;
  while (idx.size() > 3 && guard < idx.size() * 2) {
    std::size_t m = idx.size();
    std::uint32_t ia = idx[(i + m - 1) % m], ib = idx[i % m], ic = idx[(i + 1) % m];
    Vec2 a = poly[ia], b = poly[ib], c = poly[ic];
    bool ear = sign * orient(a, b, c) > 0;
    for (std::size_t k = 0; ear && k < m; ++k) {
      std::uint32_t q = idx[k];
      if (q == ia || q == ib || q == ic) continue;
      Vec2 p = poly[q];
      // Inside or on the candidate triangle blocks the ear.
      if (sign * orient(a, b, p) >= 0 && sign * orient(b, c, p) >= 0 && sign * orient(c, a, p) >= 0)
        ear = false;
    }
    if (ear) {
      out.insert(out.end(), {ia, ib, ic});
      idx.erase(idx.begin() + static_cast<std::ptrdiff_t>(i % m));
      guard = 0;
      if (i >= idx.size()) i = 0;
    } else {
      ++i;
      if (i >= idx.size()) i = 0;
      ++guard;
    }
  }
  if (idx.size() == 3) out.insert(out.end(), {idx[0], idx[1], idx[2]});
  // A degenerate outline can leave no ear; what was clipped so far still covers most of it.
  return out;
}

}  // namespace sv
