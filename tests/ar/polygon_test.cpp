/*
 * Runs point containment, the simplicity check and triangulation on one shared concave U outline,
 * with small degenerate outlines added for the simplicity check. The notch matters because a
 * convex outline could not show it being wrongly filled. Triangulation is measured through
 * polygon_signed_area, so the last test relies on that function's sign and size.
 */
#include "engine/ar/polygon.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sv {
namespace {

// A U: the notch (-0.8..0.8, 0.9..2.6) is outside; the arms and the base are inside.
const std::vector<Vec2> kU = {{-2.5f, 0}, {2.5f, 0}, {2.5f, 2.6f}, {0.8f, 2.6f},
                              {0.8f, 0.9f}, {-0.8f, 0.9f}, {-0.8f, 2.6f}, {-2.5f, 2.6f}};

TEST(Polygon, PointInConcaveOutline) {
  struct Case { Vec2 p; bool inside; };
  for (Case c : {Case{{0, 0.5f}, true}, Case{{0, 1.5f}, false}, Case{{-1.5f, 2.0f}, true},
                 Case{{1.5f, 2.5f}, true}, Case{{0, 2.5f}, false}, Case{{3, 1}, false},
                 Case{{0, -0.1f}, false}})
    EXPECT_EQ(point_in_polygon(c.p, kU), c.inside) << c.p.x << ", " << c.p.y;
}

TEST(Polygon, SimplicityCheck) {
  EXPECT_TRUE(polygon_is_simple(kU));
  EXPECT_FALSE(polygon_is_simple({{0, 0}, {1, 1}, {1, 0}, {0, 1}}));           // bow tie
  EXPECT_FALSE(polygon_is_simple({{0, 0}, {1, 0}, {2, 0}}));                   // no area
  EXPECT_FALSE(polygon_is_simple({{0, 0}, {2, 0}, {2, 2}, {1, 0}, {0, 2}}));   // vertex on an edge
  EXPECT_FALSE(polygon_is_simple({{0, 0}, {1, 0}}));
}

TEST(Polygon, TriangulationCoversConcaveOutlineExactly) {
  // Both windings are tried: reversing the corners flips the sign of the area, and the triangles
  // must follow it.
  for (const auto& poly : {kU, std::vector<Vec2>(kU.rbegin(), kU.rend())}) {
    std::vector<std::uint32_t> tri = triangulate_polygon(poly);
    // Eight corners give 6 triangles, so 18 indices.
    ASSERT_EQ(tri.size(), (poly.size() - 2) * 3);
    float area = 0;
    for (std::size_t i = 0; i < tri.size(); i += 3) {
      float a = polygon_signed_area({poly[tri[i]], poly[tri[i + 1]], poly[tri[i + 2]]});
      EXPECT_GT(a * polygon_signed_area(poly), 0) << "triangle " << i / 3 << " wound against the outline";
      area += std::abs(a);
    }
    // The U covers 5 x 2.6 less a 1.6 x 1.7 notch, which is 10.28. With all triangles wound alike,
    // an overlap or a triangle across the notch shows up as a wrong sum.
    EXPECT_NEAR(area, std::abs(polygon_signed_area(poly)), 1e-4f);
  }
}

}  // namespace
}  // namespace sv
