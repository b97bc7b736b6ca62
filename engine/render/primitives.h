// Built-in shapes. create_primitive makes a node "Cube" / "Quad" / "Plane" with a
// MeshFilter holding the shared built-in mesh, a MeshRenderer with default_material() and
// a BoxCollider fitted to the shape.
//
//   cube  1 x 1 x 1 centred on the origin, 24 vertices (4 a face, own normals and uvs)
//   quad  1 x 1 in the xy plane facing -z (towards a camera looking along +z)
//   plane 10 x 10 in the xz plane facing +y
#pragma once
#include <memory>

#include "engine/core/fwd.h"
#include "engine/render/fwd.h"

namespace sv {

enum class PrimitiveType { cube, quad, plane };

// A fresh mesh of the shape, named "Cube", "Quad" or "Plane".
std::shared_ptr<Mesh> make_primitive_mesh(PrimitiveType type);
// The one shared mesh of each shape that primitives use (edits reach all of them).
std::shared_ptr<Mesh> primitive_mesh(PrimitiveType type);

Node& create_primitive(PrimitiveType type, Scene& scene, Node* parent = nullptr);

}  // namespace sv
