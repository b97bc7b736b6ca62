/*
 * Implements material slots, mesh access and blend-shape deformation for the renderers. Shared
 * materials and their per-renderer copies sit in two lists matched by slot, and the setters drop
 * copies that no longer apply. A blend-shape renderer's bounds, bake and deform_revision all go
 * through deformed(), which rebuilds its cache only when the mesh, its revision or the weights
 * differ from the last build.
 */
#include "engine/render/renderer.h"

#include "engine/core/log.h"

namespace sv {

// ---- Renderer ------------------------------------------------------------------------------

void Renderer::set_shared_materials(std::vector<std::shared_ptr<Material>> materials) {
  materials_ = std::move(materials);
  instances_.clear();
}

std::shared_ptr<Material> Renderer::shared_material(std::size_t i) const {
  return i < materials_.size() ? materials_[i] : nullptr;
}

void Renderer::set_shared_material(std::shared_ptr<Material> material, std::size_t i) {
  // Slots skipped over become null: setting slot 2 of an empty list leaves 0 and 1 empty.
  if (i >= materials_.size()) materials_.resize(i + 1);
  materials_[i] = std::move(material);
  if (i < instances_.size()) instances_[i].reset();
}

std::shared_ptr<Material> Renderer::material(std::size_t i) {
  if (i >= materials_.size() || !materials_[i]) return nullptr;
  if (instances_.size() < materials_.size()) instances_.resize(materials_.size());
  if (!instances_[i]) instances_[i] = materials_[i]->clone(materials_[i]->name + " (Instance)");
  return instances_[i];
}

bool Renderer::has_material_instance(std::size_t i) const { return i < instances_.size() && instances_[i]; }

std::shared_ptr<Material> Renderer::drawn_material(std::size_t i) const {
  // The size check matters because materials_ can be written directly as a registered field,
  // leaving instances_ longer than it.
  if (has_material_instance(i) && i < materials_.size()) return instances_[i];
  return shared_material(i);
}

Bounds Renderer::bounds() const { return transform_bounds(transform().local_to_world(), local_bounds()); }

// ---- MeshRenderer --------------------------------------------------------------------------

Mesh* MeshRenderer::mesh() const {
  // Looked up on each call, so a changed filter or mesh is seen at once.
  MeshFilter* f = get_component<MeshFilter>();
  return f ? f->mesh.get() : nullptr;
}

Bounds MeshRenderer::local_bounds() const {
  Mesh* m = mesh();
  return m ? m->bounds() : Bounds{};
}

// ---- BlendShapeRenderer --------------------------------------------------------------------

void BlendShapeRenderer::set_shared_mesh(std::shared_ptr<Mesh> mesh) { mesh_ = std::move(mesh); }

namespace {
Mesh* own(std::shared_ptr<Mesh>& mesh, const Mesh*& owned) {
  if (!mesh) return nullptr;
  // Assigning another mesh makes the pointers differ, so the next call clones again; otherwise the
  // existing copy is returned.
  if (mesh.get() != owned) {
    mesh = mesh->clone();
    owned = mesh.get();
  }
  return mesh.get();
}
}  // namespace

Mesh* BlendShapeRenderer::own_mesh() { return own(mesh_, owned_); }
Mesh* MeshFilter::own_mesh() { return own(mesh, owned_); }

// Reads the stored list without asking the mesh, so weights kept across set_shared_mesh still read
// back.
float BlendShapeRenderer::get_blend_shape_weight(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < weights_.size() ? weights_[index] : 0.0f;
}

void BlendShapeRenderer::set_blend_shape_weight(int index, float weight) {
  // Without a mesh the count is 0, so every index is refused.
  const std::size_t count = mesh_ ? mesh_->blend_shape_count() : 0;
  if (index < 0 || static_cast<std::size_t>(index) >= count) {
    log_warning("BlendShapeRenderer: no blend shape " + std::to_string(index) + " on " +
                (mesh_ ? "mesh \"" + mesh_->name + "\"" : std::string("an empty renderer")) + " of " +
                node().path());
    return;
  }
  if (weights_.size() < count) weights_.resize(count, 0.0f);
  weights_[index] = weight;
}

const DeformedMesh& BlendShapeRenderer::deformed() const {
  const Mesh* m = mesh_.get();
  const std::uint64_t mesh_revision = m ? m->revision() : 0;
  // Identity and revision are both compared, since a clone starts with its source's revision
  // number. The weak pointer lets the cache remember the mesh without keeping it alive.
  if (cache_valid_ && cache_mesh_.lock() == mesh_ && mesh_revision == cache_mesh_revision_ &&
      cache_weights_ == weights_)
    return cache_;
  if (m) {
    deform_mesh(*m, weights_, cache_.positions, cache_.normals);
    cache_.bounds = bounds_of(cache_.positions);
  } else {
    cache_ = DeformedMesh{};
  }
  cache_valid_ = true;
  cache_mesh_ = mesh_;
  cache_mesh_revision_ = mesh_revision;
  cache_weights_ = weights_;
  // Counts rebuilds, including one that yields an empty result after the mesh is removed.
  ++cache_serial_;
  return cache_;
}

std::uint64_t BlendShapeRenderer::deform_revision() const {
  // Brings the cache up to date first; otherwise a weight set since the last draw would not show
  // in the number.
  deformed();
  return cache_serial_;
}

void BlendShapeRenderer::bake(Mesh& into) const {
  const DeformedMesh& d = deformed();
  const Mesh* m = mesh_.get();
  // Copies first: `into` may be the renderer's own mesh.
  std::vector<Vec3> positions = d.positions;
  std::vector<Vec3> normals = d.normals;
  std::vector<Vec2> uvs = m ? m->uvs() : std::vector<Vec2>{};
  std::vector<std::vector<std::uint32_t>> subs;
  if (m)
    for (std::size_t s = 0; s < m->submesh_count(); ++s) subs.push_back(m->indices(s));
  // Also drops blend shapes, so baking into the renderer's own mesh leaves its weights nothing to
  // act on.
  into.clear();
  into.set_positions(std::move(positions));
  into.set_normals(std::move(normals));
  into.set_uvs(std::move(uvs));
  // Keeps the submesh count, empty ones included, so submesh s still pairs with material s.
  into.set_submesh_count(subs.size());
  for (std::size_t s = 0; s < subs.size(); ++s) into.set_indices(std::move(subs[s]), s);
}

std::shared_ptr<Mesh> BlendShapeRenderer::bake() const {
  auto out = std::make_shared<Mesh>(mesh_ ? mesh_->name + " (Baked)" : std::string("(Baked)"));
  bake(*out);
  return out;
}

}  // namespace sv
