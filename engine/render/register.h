// Registration of the render components with the type registry, and the built-in
// resources a resolver can fall back on.
#pragma once
#include <memory>
#include <string_view>

#include "engine/core/fwd.h"

namespace sv {

// Idempotent. Registers (with core's types):
//   Renderer (abstract)  materials: list of {"material": name}
//   MeshFilter           mesh: {"mesh": name}
//   MeshRenderer         materials
//   BlendShapeRenderer   materials, mesh, blendShapeWeights: list of numbers (0-100)
void register_render_types();

// Built-in resources by kind and name, for ResourceResolvers to fall back on: meshes
// "Cube", "Quad", "Plane" (the shared primitive meshes), material "Default-Material",
// and every registered shader. Null otherwise.
std::shared_ptr<Resource> builtin_render_resource(std::string_view kind, std::string_view name);

}  // namespace sv
