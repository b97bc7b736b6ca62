// Renderers: what a node shows. MeshFilter holds the shared mesh of a MeshRenderer;
// BlendShapeRenderer holds its own mesh and blend-shape weights. Visibility is the
// component's enabled flag (and the node's activity); bounds are world-space boxes.
//
// Materials: the authored list holds shared materials, which many renderers may use.
// `material(i)` gives this renderer its own copy of slot i on first use (named
// "<name> (Instance)") and the same copy afterwards; writes to it never reach the shared
// one, and the backend draws it in place of the shared one (`drawn_material`). Setting a
// shared material drops that slot's copy. Clones (instantiate) and files carry only the
// shared materials: a clone of a renderer with an instance shares the shared material and
// makes its own instance when asked.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace sv {

class Renderer : public Component {
 public:
  std::size_t material_count() const { return materials_.size(); }
  const std::vector<std::shared_ptr<Material>>& shared_materials() const { return materials_; }
  void set_shared_materials(std::vector<std::shared_ptr<Material>> materials);
  // Null when the slot does not exist.
  std::shared_ptr<Material> shared_material(std::size_t i = 0) const;
  // Grows the list as needed; drops the slot's instance.
  void set_shared_material(std::shared_ptr<Material> material, std::size_t i = 0);
  // This renderer's own copy of slot i, made on first use (null when the slot is empty).
  std::shared_ptr<Material> material(std::size_t i = 0);
  bool has_material_instance(std::size_t i = 0) const;
  // The instance if there is one, else the shared material.
  std::shared_ptr<Material> drawn_material(std::size_t i = 0) const;

  bool visible() const { return is_active_and_enabled(); }

  // The mesh as drawn, in the node's space.
  virtual Bounds local_bounds() const = 0;
  // local_bounds through the node's local-to-world matrix (so it follows scale and
  // rotation), as an axis-aligned box.
  Bounds bounds() const;

 private:
  friend void register_render_types();
  std::vector<std::shared_ptr<Material>> materials_;
  std::vector<std::shared_ptr<Material>> instances_;  // by slot; null until made
};

// Meshes stay shared between a bundle and every model made from it; whoever writes one
// takes its own copy first with own_mesh() (made on the first call, kept afterwards).
class MeshFilter : public Component {
 public:
  std::shared_ptr<Mesh> mesh;  // shared: edits reach every filter holding it
  // This filter's own copy of `mesh` (null without one).
  Mesh* own_mesh();

 private:
  const Mesh* owned_ = nullptr;  // the copy own_mesh made, while `mesh` still holds it
};

class MeshRenderer : public Renderer {
 public:
  // The mesh of the MeshFilter on the same node (null without one).
  Mesh* mesh() const;
  Bounds local_bounds() const override;
};

// Positions and normals of a blend-shape mesh with its weights applied.
struct DeformedMesh {
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;
  Bounds bounds;
};

class BlendShapeRenderer : public Renderer {
 public:
  const std::shared_ptr<Mesh>& shared_mesh() const { return mesh_; }
  void set_shared_mesh(std::shared_ptr<Mesh> mesh);
  // This renderer's own copy of its mesh, to write (null without one).
  Mesh* own_mesh();

  // Weights by shape index on the 0-100 scale, not clamped (beyond 100 extrapolates).
  // Unset weights read 0; an index outside the mesh's shapes is ignored with a warning.
  float get_blend_shape_weight(int index) const;
  void set_blend_shape_weight(int index, float weight);
  const std::vector<float>& blend_shape_weights() const { return weights_; }

  // Cached until a weight, the mesh or its data change.
  const DeformedMesh& deformed() const;
  // A new mesh in the current deformed shape (same uvs, triangles and name + " (Baked)"),
  // without blend shapes: later weight changes do not reach it.
  std::shared_ptr<Mesh> bake() const;
  // The same into an existing mesh (its old contents replaced, its name kept).
  void bake(Mesh& into) const;

  Bounds local_bounds() const override { return deformed().bounds; }
  // Changes whenever deformed() would give something new (backend uploads on change).
  std::uint64_t deform_revision() const;

 private:
  friend void register_render_types();
  std::shared_ptr<Mesh> mesh_;
  const Mesh* owned_ = nullptr;
  std::vector<float> weights_;

  // What the cache was made from: fields may be written directly (files, clones), so the
  // check compares the inputs themselves rather than trusting setters to flag changes.
  mutable DeformedMesh cache_;
  mutable bool cache_valid_ = false;
  mutable std::weak_ptr<Mesh> cache_mesh_;
  mutable std::uint64_t cache_mesh_revision_ = 0;
  mutable std::vector<float> cache_weights_;
  mutable std::uint64_t cache_serial_ = 0;
};

}  // namespace sv
