// A bounding volume hierarchy over a triangle mesh, for rays against a scanned room: the
// nearest hit along a ray, either face.
//
//   sv::TriangleBvh bvh(room.mesh.positions, room.mesh.indices);
//   sv::MeshHit hit;
//   if (bvh.raycast(ray, 1e30f, hit)) ... hit.t, hit.triangle
#pragma once
#include <cstdint>
#include <vector>

#include "engine/core/math.h"

namespace sv {

struct MeshHit {
  float t = 0;                  // along the ray (a unit direction gives metres)
  std::uint32_t triangle = 0;   // index of the triangle (indices / 3)
  Vec3 point{0};
  Vec3 normal{0, 1, 0};         // the triangle's, unit length, facing the ray's origin
};

class TriangleBvh {
 public:
  TriangleBvh() = default;
  // Copies what it needs; indices out of range make the triangle count as degenerate.
  TriangleBvh(const std::vector<Vec3>& positions, const std::vector<std::uint32_t>& indices);

  bool empty() const { return nodes_.empty(); }
  std::size_t triangle_count() const { return tris_.size(); }
  // The nearest hit with 0 < t < max_t; false when there is none.
  bool raycast(const Ray& ray, float max_t, MeshHit& out) const;

 private:
  struct Tri {
    Vec3 a, e1, e2;  // a vertex and the two edges from it
  };
  struct Node {
    Vec3 lo, hi;
    std::uint32_t first = 0;  // leaf: first triangle; inner: index of the right child
    std::uint32_t count = 0;  // triangles in a leaf; 0 for an inner node (left child follows)
  };
  std::uint32_t build(std::vector<std::uint32_t>& order, std::vector<Vec3>& centroids, std::uint32_t first,
                      std::uint32_t count, const std::vector<Tri>& tris);
  std::vector<Tri> tris_;               // in leaf order
  std::vector<std::uint32_t> source_;   // original triangle index of each
  std::vector<Node> nodes_;
};

}  // namespace sv
