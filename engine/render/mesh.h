// Meshes: vertex data, triangles by submesh, local bounds and blend shapes.
//
// Set positions first, then the other attributes and the triangles; `validate()` says
// whether the pieces fit together (loaders call it; deformation and bounds never read out
// of range even when they do not). Every change bumps `revision()`, which is how a drawing
// backend knows to upload again.
//
// Front faces wind clockwise seen from outside (the engine's space is left-handed), so the
// outward normal of triangle (a, b, c) is cross(b - a, c - a).
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/field.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/result.h"

namespace sv {

// Per-vertex offsets at full weight. Weights run on a 0-100 scale: a weight w adds
// w / 100 of each delta. Normal deltas may be empty (the shape leaves normals alone).
struct BlendShape {
  std::string name;
  std::vector<Vec3> delta_positions;
  std::vector<Vec3> delta_normals;
};

class Mesh : public Resource {
 public:
  Mesh() = default;
  explicit Mesh(std::string mesh_name) { name = std::move(mesh_name); }

  // A deep copy: vertex data, submeshes, blend shapes and an explicit bounds override.
  std::shared_ptr<Mesh> clone() const { return std::make_shared<Mesh>(*this); }

  std::size_t vertex_count() const { return positions_.size(); }
  const std::vector<Vec3>& positions() const { return positions_; }
  void set_positions(std::vector<Vec3> positions);
  const std::vector<Vec3>& normals() const { return normals_; }
  void set_normals(std::vector<Vec3> normals);
  const std::vector<Vec2>& uvs() const { return uvs_; }
  void set_uvs(std::vector<Vec2> uvs);

  // Triangles, three indices each, per submesh; submesh i is drawn with material i.
  std::size_t submesh_count() const { return submeshes_.size(); }
  void set_submesh_count(std::size_t count);
  const std::vector<std::uint32_t>& indices(std::size_t submesh = 0) const;
  void set_indices(std::vector<std::uint32_t> indices, std::size_t submesh = 0);  // grows the submesh list
  std::size_t triangle_count() const;

  // Local bounds of the positions, recomputed on demand after they change. set_bounds
  // overrides them (a mesh whose shapes reach further than its rest pose) until the next
  // set_positions or recalculate_bounds.
  Bounds bounds() const;
  void set_bounds(const Bounds& bounds);
  void recalculate_bounds();
  // Area-weighted vertex normals from the triangles.
  void recalculate_normals();

  std::size_t blend_shape_count() const { return blend_shapes_.size(); }
  int blend_shape_index(std::string_view shape_name) const;  // -1 when absent
  const BlendShape& blend_shape(std::size_t i) const { return blend_shapes_[i]; }
  const std::string& blend_shape_name(std::size_t i) const { return blend_shapes_[i].name; }
  // Refused (kind invalid) when the delta counts do not match the vertex count or the
  // name is already taken. Returns the new shape's index.
  Result<int> add_blend_shape(BlendShape shape);
  void clear_blend_shapes();

  // Empties everything (name kept).
  void clear();
  // What is wrong with the data, if anything: attribute counts, index range, triangles.
  Result<void> validate() const;

  std::uint64_t revision() const { return revision_; }

 private:
  void changed() { ++revision_; }

  std::vector<Vec3> positions_;
  std::vector<Vec3> normals_;
  std::vector<Vec2> uvs_;
  std::vector<std::vector<std::uint32_t>> submeshes_;
  std::vector<BlendShape> blend_shapes_;
  mutable Bounds bounds_;
  mutable bool bounds_dirty_ = true;
  bool bounds_explicit_ = false;
  std::uint64_t revision_ = 0;
};

template <>
struct ResourceKind<Mesh> {
  static constexpr const char* name = "mesh";
};

// Rest pose plus the weighted blend shapes: positions[v] = base[v] + sum(w_i / 100 *
// delta_i[v]); normals likewise, renormalised. Missing weights count as 0; weights are not
// clamped, so weights beyond 100 extrapolate. Outputs are resized to the vertex count
// (normals to 0 when the mesh has none).
void deform_mesh(const Mesh& mesh, std::span<const float> weights, std::vector<Vec3>& positions,
                 std::vector<Vec3>& normals);

// Axis-aligned box around points (zero box at the origin for none).
Bounds bounds_of(std::span<const Vec3> points);

}  // namespace sv
