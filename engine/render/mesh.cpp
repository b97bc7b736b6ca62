/*
 * Holds a mesh's vertex arrays, per-submesh triangle indices and blend shapes, and derives bounds,
 * normals and deformed vertices from them. Setters replace whole arrays without comparing their
 * sizes, so arrays can disagree while a mesh is being built; validate() checks them once it is
 * complete. Bounds are computed lazily, while normals are recomputed only on request. Set
 * positions before adding blend shapes, whose deltas are checked against the vertex count.
 */
#include "engine/render/mesh.h"

#include <algorithm>
#include <cmath>

namespace sv {

// Drops explicitly set bounds too, so set_bounds must come after this call. Normals, uvs, indices
// and shapes stay as they were.
void Mesh::set_positions(std::vector<Vec3> positions) {
  positions_ = std::move(positions);
  bounds_dirty_ = true;
  bounds_explicit_ = false;
  changed();
}

void Mesh::set_normals(std::vector<Vec3> normals) {
  normals_ = std::move(normals);
  changed();
}

void Mesh::set_uvs(std::vector<Vec2> uvs) {
  uvs_ = std::move(uvs);
  changed();
}

void Mesh::set_submesh_count(std::size_t count) {
  submeshes_.resize(count);
  changed();
}

const std::vector<std::uint32_t>& Mesh::indices(std::size_t submesh) const {
  // A shared empty list, so an out-of-range submesh can still return a valid reference.
  static const std::vector<std::uint32_t> none;
  return submesh < submeshes_.size() ? submeshes_[submesh] : none;
}

void Mesh::set_indices(std::vector<std::uint32_t> indices, std::size_t submesh) {
  // Fills any gap with empty submeshes: setting submesh 2 on an empty mesh creates three, with 0
  // and 1 empty.
  if (submesh >= submeshes_.size()) submeshes_.resize(submesh + 1);
  submeshes_[submesh] = std::move(indices);
  changed();
}

std::size_t Mesh::triangle_count() const {
  std::size_t n = 0;
  // Divides per submesh, so leftover indices are not joined across submeshes: 7 indices count as 2
  // triangles.
  for (auto& s : submeshes_) n += s.size() / 3;
  return n;
}

// Starts from the first point rather than zero, so the box does not stretch to the origin. No
// points give a default Bounds.
Bounds bounds_of(std::span<const Vec3> points) {
  if (points.empty()) return {};
  Vec3 lo = points[0], hi = points[0];
  for (const Vec3& p : points) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  return Bounds::from_min_max(lo, hi);
}

// Refreshes the cached box if positions changed since the last call; it does so without calling
// changed().
Bounds Mesh::bounds() const {
  if (bounds_dirty_) {
    bounds_ = bounds_of(positions_);
    bounds_dirty_ = false;
  }
  return bounds_;
}

void Mesh::set_bounds(const Bounds& bounds) {
  bounds_ = bounds;
  bounds_dirty_ = false;
  bounds_explicit_ = true;
  changed();
}

void Mesh::recalculate_bounds() {
  bounds_dirty_ = true;
  bounds_explicit_ = false;
  changed();
}

// Sums face normals at each vertex, so triangles sharing a vertex are smoothed together, across
// submeshes too. Counter-clockwise (0,0,0), (1,0,0), (0,1,0) gives +z.
void Mesh::recalculate_normals() {
  std::vector<Vec3> n(positions_.size(), Vec3(0));
  const std::size_t count = positions_.size();
  for (auto& tris : submeshes_)
    for (std::size_t i = 0; i + 2 < tris.size(); i += 3) {
      std::uint32_t a = tris[i], b = tris[i + 1], c = tris[i + 2];
      // Skips triangles that point past the vertex array, which validate() would report.
      if (a >= count || b >= count || c >= count) continue;
      // Unnormalised cross product: larger triangles weigh more.
      Vec3 f = glm::cross(positions_[b] - positions_[a], positions_[c] - positions_[a]);
      n[a] += f;
      n[b] += f;
      n[c] += f;
    }
  for (auto& v : n) {
    float len = glm::length(v);
    // Vertices without a usable triangle, or whose faces cancel out, get straight up instead of a
    // division by zero.
    v = len > 1e-12f ? v / len : Vec3(0, 1, 0);
  }
  set_normals(std::move(n));
}

int Mesh::blend_shape_index(std::string_view shape_name) const {
  for (std::size_t i = 0; i < blend_shapes_.size(); ++i)
    if (blend_shapes_[i].name == shape_name) return static_cast<int>(i);
  return -1;
}

// Returns the new shape's index, which is also its place in deform_mesh's weights. Normal deltas
// may be empty; names must be unique because lookup is by name.
Result<int> Mesh::add_blend_shape(BlendShape shape) {
  const std::string where = "mesh \"" + name + "\", blend shape \"" + shape.name + "\": ";
  if (shape.delta_positions.size() != positions_.size())
    return make_error(ErrorKind::invalid, where + std::to_string(shape.delta_positions.size()) +
                                              " position deltas for " + std::to_string(positions_.size()) +
                                              " vertices");
  if (!shape.delta_normals.empty() && shape.delta_normals.size() != positions_.size())
    return make_error(ErrorKind::invalid, where + std::to_string(shape.delta_normals.size()) +
                                              " normal deltas for " + std::to_string(positions_.size()) +
                                              " vertices");
  if (blend_shape_index(shape.name) >= 0) return make_error(ErrorKind::invalid, where + "name already used");
  blend_shapes_.push_back(std::move(shape));
  changed();
  return static_cast<int>(blend_shapes_.size() - 1);
}

void Mesh::clear_blend_shapes() {
  blend_shapes_.clear();
  changed();
}

void Mesh::clear() {
  positions_.clear();
  normals_.clear();
  uvs_.clear();
  submeshes_.clear();
  blend_shapes_.clear();
  bounds_dirty_ = true;
  bounds_explicit_ = false;
  changed();
}

// Reports the first mismatch found. Empty normals and uvs pass, as both are optional.
Result<void> Mesh::validate() const {
  const std::string where = "mesh \"" + name + "\": ";
  const std::size_t n = positions_.size();
  if (!normals_.empty() && normals_.size() != n)
    return make_error(ErrorKind::invalid, where + std::to_string(normals_.size()) + " normals for " +
                                              std::to_string(n) + " vertices");
  if (!uvs_.empty() && uvs_.size() != n)
    return make_error(ErrorKind::invalid,
                      where + std::to_string(uvs_.size()) + " uvs for " + std::to_string(n) + " vertices");
  for (std::size_t s = 0; s < submeshes_.size(); ++s) {
    const auto& tris = submeshes_[s];
    if (tris.size() % 3 != 0)
      return make_error(ErrorKind::invalid, where + "submesh " + std::to_string(s) + " has " +
                                                std::to_string(tris.size()) + " indices, not whole triangles");
    for (std::uint32_t i : tris)
      if (i >= n)
        return make_error(ErrorKind::invalid, where + "submesh " + std::to_string(s) + " index " +
                                                  std::to_string(i) + " beyond " + std::to_string(n) + " vertices");
  }
  for (auto& b : blend_shapes_)
    if (b.delta_positions.size() != n || (!b.delta_normals.empty() && b.delta_normals.size() != n))
      return make_error(ErrorKind::invalid, where + "blend shape \"" + b.name + "\" does not match the vertex count");
  return {};
}

// Overwrites both output vectors, reusing their storage where it suffices. Missing weights count
// as zero and surplus ones are ignored.
void deform_mesh(const Mesh& mesh, std::span<const float> weights, std::vector<Vec3>& positions,
                 std::vector<Vec3>& normals) {
  const std::size_t n = mesh.vertex_count();
  positions.assign(mesh.positions().begin(), mesh.positions().end());
  const bool has_normals = mesh.normals().size() == n && n > 0;
  if (has_normals) normals.assign(mesh.normals().begin(), mesh.normals().end());
  else normals.clear();

  bool normals_moved = false;
  const std::size_t shapes = std::min(weights.size(), mesh.blend_shape_count());
  for (std::size_t s = 0; s < shapes; ++s) {
    // Weights are percentages and are not clamped: 50 moves a vertex by half its delta, 150 by one
    // and a half.
    const float k = weights[s] / 100.0f;
    if (k == 0.0f) continue;
    const BlendShape& shape = mesh.blend_shape(s);
    // Positions may have been replaced since the shape was added, so stay within the shorter
    // array.
    const std::size_t m = std::min(n, shape.delta_positions.size());
    const Vec3* d = shape.delta_positions.data();
    Vec3* p = positions.data();
    for (std::size_t v = 0; v < m; ++v) p[v] += k * d[v];
    if (has_normals && shape.delta_normals.size() >= n) {
      const Vec3* dn = shape.delta_normals.data();
      Vec3* q = normals.data();
      for (std::size_t v = 0; v < n; ++v) q[v] += k * dn[v];
      normals_moved = true;
    }
  }
  if (normals_moved)
    for (auto& v : normals) {
      // Compares squared length, so 1e-24 matches a length of 1e-12; shorter normals are left
      // unscaled.
      float len2 = glm::dot(v, v);
      if (len2 > 1e-24f) v *= 1.0f / std::sqrt(len2);
    }
}

}  // namespace sv
