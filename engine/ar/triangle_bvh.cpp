/*
 * Builds a tree of boxes over a mesh once, in the constructor, and then answers nearest-hit ray
 * queries without changing it. Construction drops unusable triangles, partitions an index array
 * recursively, then stores the triangles in that final order, so a leaf is just a range of tris_.
 * source_ runs parallel to tris_ and turns a hit back into the caller's triangle number. A query
 * walks the nodes with its own stack and shortens the ray at each closer hit, which prunes the
 * boxes still waiting.
 */
#include "engine/ar/triangle_bvh.h"

#include <algorithm>
#include <cmath>

namespace sv {
namespace {

constexpr std::uint32_t kLeafSize = 4;

// Slab test; t range of the ray inside the box, or false.
bool ray_box(Vec3 origin, Vec3 inv_dir, Vec3 lo, Vec3 hi, float max_t, float& t_enter) {
  Vec3 t0 = (lo - origin) * inv_dir;
  Vec3 t1 = (hi - origin) * inv_dir;
  // A negative direction component swaps the two crossings of a slab, so they are sorted per axis.
  Vec3 tmin = glm::min(t0, t1), tmax = glm::max(t0, t1);
  // The 0 makes a ray starting inside the box enter at 0 and rejects boxes behind it: crossings at
  // -3 and -2 give enter 0, exit -2.
  float enter = std::max(std::max(tmin.x, tmin.y), std::max(tmin.z, 0.0f));
  float exit = std::min(std::min(tmax.x, tmax.y), std::min(tmax.z, max_t));
  t_enter = enter;
  return enter <= exit;
}

}  // namespace

TriangleBvh::TriangleBvh(const std::vector<Vec3>& positions, const std::vector<std::uint32_t>& indices) {
  const std::size_t n = indices.size() / 3;
  std::vector<Tri> tris;
  std::vector<Vec3> centroids;
  std::vector<std::uint32_t> order;
  tris.reserve(n);
  centroids.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t ia = indices[3 * i], ib = indices[3 * i + 1], ic = indices[3 * i + 2];
    if (ia >= positions.size() || ib >= positions.size() || ic >= positions.size()) continue;
    Vec3 a = positions[ia], b = positions[ib], c = positions[ic];
    Vec3 e1 = b - a, e2 = c - a;
    if (glm::dot(glm::cross(e1, e2), glm::cross(e1, e2)) < 1e-16f) continue;  // no area: never hit
    order.push_back(static_cast<std::uint32_t>(tris.size()));
    // For now indexed like tris; skipped triangles make i run ahead of that position.
    source_.push_back(static_cast<std::uint32_t>(i));
    tris.push_back({a, e1, e2});
    centroids.push_back((a + b + c) / 3.0f);
  }
  if (tris.empty()) return;
  nodes_.reserve(2 * tris.size() / kLeafSize + 1);
  build(order, centroids, 0, static_cast<std::uint32_t>(order.size()), tris);
  tris_.reserve(tris.size());
  // A second array is needed because source_ is still read by old position while the new order is
  // written.
  std::vector<std::uint32_t> source(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    tris_.push_back(tris[order[k]]);
    source[k] = source_[order[k]];
  }
  source_ = std::move(source);
}

// Median split on the widest axis of the centroids: simple, and good enough for a room scan
// whose triangles are all about the same size.
std::uint32_t TriangleBvh::build(std::vector<std::uint32_t>& order, std::vector<Vec3>& centroids,
                                 std::uint32_t first, std::uint32_t count, const std::vector<Tri>& tris) {
  // Held as an index because the recursive calls append to nodes_ and may move its storage,
  // leaving a reference dangling.
  const auto index = static_cast<std::uint32_t>(nodes_.size());
  nodes_.emplace_back();
  Vec3 lo(1e30f), hi(-1e30f), clo(1e30f), chi(-1e30f);
  for (std::uint32_t k = first; k < first + count; ++k) {
    const Tri& t = tris[order[k]];
    for (Vec3 v : {t.a, t.a + t.e1, t.a + t.e2}) lo = glm::min(lo, v), hi = glm::max(hi, v);
    clo = glm::min(clo, centroids[order[k]]);
    chi = glm::max(chi, centroids[order[k]]);
  }
  nodes_[index].lo = lo;
  nodes_[index].hi = hi;
  Vec3 ext = chi - clo;
  int axis = ext.x > ext.y ? (ext.x > ext.z ? 0 : 2) : (ext.y > ext.z ? 1 : 2);
  // The widest axis having no extent means all centroids coincide, so no split could separate
  // them; such a leaf may hold more than kLeafSize triangles.
  if (count <= kLeafSize || ext[axis] <= 0) {
    nodes_[index].first = first;
    nodes_[index].count = count;
    return index;
  }
  // At least 5 triangles get here, so neither half is empty: 5 split into 2 and 3.
  const std::uint32_t mid = first + count / 2;
  std::nth_element(order.begin() + first, order.begin() + mid, order.begin() + first + count,
                   [&](std::uint32_t a, std::uint32_t b) { return centroids[a][axis] < centroids[b][axis]; });
  // The left half must be built first: its root then lands at index + 1, where raycast looks for
  // it without a stored link.
  build(order, centroids, first, mid - first, tris);
  const std::uint32_t right = build(order, centroids, mid, first + count - mid, tris);
  nodes_[index].first = right;
  nodes_[index].count = 0;
  return index;
}

bool TriangleBvh::raycast(const Ray& ray, float max_t, MeshHit& out) const {
  if (nodes_.empty()) return false;
  const Vec3 o = ray.origin, d = ray.direction;
  // A huge finite value replaces the infinity of a zero component, which would give NaN when
  // multiplied by a zero distance in ray_box.
  auto inv = [](float v) { return std::abs(v) > 1e-12f ? 1.0f / v : std::copysign(1e30f, v); };
  const Vec3 inv_dir(inv(d.x), inv(d.y), inv(d.z));
  float best = max_t;
  std::uint32_t best_tri = 0;
  bool found = false;
  std::uint32_t stack[128];
  int top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const Node& node = nodes_[stack[--top]];
    float enter;
    // Tested again on popping, since best may have shrunk after the node was pushed.
    if (!ray_box(o, inv_dir, node.lo, node.hi, best, enter)) continue;
    if (node.count > 0) {
      for (std::uint32_t k = node.first; k < node.first + node.count; ++k) {
        // Möller-Trumbore, both faces.
        const Tri& t = tris_[k];
        Vec3 p = glm::cross(d, t.e2);
        float det = glm::dot(t.e1, p);
        // The ray runs almost parallel to the triangle's plane. Taking the absolute value keeps
        // back faces, whose det has the other sign.
        if (std::abs(det) < 1e-12f) continue;
        float inv_det = 1.0f / det;
        Vec3 s = o - t.a;
        float u = glm::dot(s, p) * inv_det;
        if (u < 0 || u > 1) continue;
        Vec3 q = glm::cross(s, t.e1);
        float v = glm::dot(d, q) * inv_det;
        if (v < 0 || u + v > 1) continue;
        float th = glm::dot(t.e2, q) * inv_det;
        // The lower bound stops a ray that starts on a surface from hitting it at once; the strict
        // upper one excludes max_t itself.
        if (th > 1e-6f && th < best) {
          best = th;
          best_tri = k;
          found = true;
        }
      }
      continue;
    }
    // Inner: visit the nearer child first (pushed last).
    const std::uint32_t left = static_cast<std::uint32_t>(&node - nodes_.data()) + 1, right = node.first;
    float el, er;
    bool hl = ray_box(o, inv_dir, nodes_[left].lo, nodes_[left].hi, best, el);
    bool hr = ray_box(o, inv_dir, nodes_[right].lo, nodes_[right].hi, best, er);
    if (top + 2 > 128) break;  // deeper than a median split of 2^60 triangles: never
    if (hl && hr) {
      if (el < er) stack[top++] = right, stack[top++] = left;
      else stack[top++] = left, stack[top++] = right;
    } else if (hl) {
      stack[top++] = left;
    } else if (hr) {
      stack[top++] = right;
    }
  }
  if (!found) return false;
  const Tri& t = tris_[best_tri];
  out.t = best;
  out.triangle = source_[best_tri];
  out.point = o + d * best;
  Vec3 n = glm::normalize(glm::cross(t.e1, t.e2));
  // Turned against the ray, so the result does not depend on the triangle's winding.
  out.normal = glm::dot(n, d) > 0 ? -n : n;
  return true;
}

}  // namespace sv
