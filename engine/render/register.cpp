/*
 * Makes the render components known to the type registry under the field names used in files, and
 * looks up built-in meshes, materials and shaders by kind and name. The lookup hands out the
 * shared objects themselves, not copies.
 */
#include "engine/render/register.h"

#include "engine/core/registry.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/primitives.h"
#include "engine/render/renderer.h"

namespace sv {

void register_render_types() {
  // The static's initialiser runs once, so later calls do nothing.
  static const bool once = [] {
    register_core_types();  // primitives carry a BoxCollider
    // Registered ahead of the types that name Renderer as their base. The per-renderer material
    // copies are left out, so they are not saved.
    register_type<Renderer>("Renderer").field("materials", &Renderer::materials_);
    register_type<MeshFilter>("MeshFilter").field("mesh", &MeshFilter::mesh);
    register_type<MeshRenderer>("MeshRenderer").base<Renderer>();
    register_type<BlendShapeRenderer>("BlendShapeRenderer")
        .base<Renderer>()
        .field("mesh", &BlendShapeRenderer::mesh_)
        .field("blendShapeWeights", &BlendShapeRenderer::weights_);
    register_type<DirectionalLight>("DirectionalLight").field("direction", &DirectionalLight::direction);
    return true;
  }();
  (void)once;
}

std::shared_ptr<Resource> builtin_render_resource(std::string_view kind, std::string_view name) {
  if (kind == ResourceKind<Mesh>::name) {
    if (name == "Cube") return primitive_mesh(PrimitiveType::cube);
    if (name == "Quad") return primitive_mesh(PrimitiveType::quad);
    if (name == "Plane") return primitive_mesh(PrimitiveType::plane);
  } else if (kind == ResourceKind<Material>::name) {
    if (name == default_material()->name) return default_material();
  } else if (kind == ResourceKind<Shader>::name) {
    return find_shader(name);
  }
  // Reached for an unknown kind, or an unknown mesh or material name.
  return nullptr;
}

}  // namespace sv
