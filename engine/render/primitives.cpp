/*
 * Builds the cube, quad and plane meshes and the nodes that show them. Builder collects vertex
 * data one square face at a time, and finish turns it into a Mesh. make_primitive_mesh builds a
 * new mesh on each call, while primitive_mesh keeps one per shape for the rest of the run.
 * create_primitive puts that kept mesh on its node, so a write to it shows on the other primitives
 * of the same shape.
 */
#include "engine/render/primitives.h"

#include "engine/core/component.h"
#include "engine/core/scene.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"

namespace sv {
namespace {

struct Builder {
  std::vector<Vec3> positions, normals;
  std::vector<Vec2> uvs;
  std::vector<std::uint32_t> indices;

  // A square of side `size` centred on `center`, facing `n`. cross(u, v) == -n makes the
  // two triangles wind clockwise seen from outside.
  void face(Vec3 center, Vec3 n, Vec3 u, Vec3 v, float size) {
    // Taken before the corners are pushed, so the indices below are relative to this face: the
    // cube's second face starts at 4 and gets triangles 4, 7, 6 and 4, 6, 5.
    auto base = static_cast<std::uint32_t>(positions.size());
    const float h = size * 0.5f;
    const Vec3 corners[4] = {center - u * h - v * h, center + u * h - v * h, center + u * h + v * h,
                             center - u * h + v * h};
    const Vec2 corner_uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
      positions.push_back(corners[i]);
      normals.push_back(n);
      uvs.push_back(corner_uvs[i]);
    }
    // Triangle 0, 3, 2 has the normal direction cross(v, u + v) = cross(v, u), which is n.
    // Negating only one of u and v would turn the face inside out.
    for (std::uint32_t i : {0u, 3u, 2u, 0u, 2u, 1u}) indices.push_back(base + i);
  }

  // Moves the arrays out, so a Builder serves for one mesh.
  std::shared_ptr<Mesh> finish(const char* name) {
    auto m = std::make_shared<Mesh>(name);
    m->set_positions(std::move(positions));
    m->set_normals(std::move(normals));
    m->set_uvs(std::move(uvs));
    m->set_indices(std::move(indices));
    return m;
  }
};

const char* primitive_name(PrimitiveType type) {
  switch (type) {
    case PrimitiveType::cube: return "Cube";
    case PrimitiveType::quad: return "Quad";
    case PrimitiveType::plane: return "Plane";
  }
  return "Cube";
}

}  // namespace

std::shared_ptr<Mesh> make_primitive_mesh(PrimitiveType type) {
  Builder b;
  const Vec3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  switch (type) {
    case PrimitiveType::cube:
      // Here cross(z, y) is -x, the opposite of the normal, as face requires; the other faces keep
      // the same rule.
      b.face(x * 0.5f, x, z, y, 1);
      b.face(-x * 0.5f, -x, -z, y, 1);
      b.face(y * 0.5f, y, x, z, 1);
      b.face(-y * 0.5f, -y, x, -z, 1);
      b.face(z * 0.5f, z, -x, y, 1);
      b.face(-z * 0.5f, -z, x, y, 1);
      break;
    case PrimitiveType::quad: b.face(Vec3(0), -z, x, y, 1); break;
    case PrimitiveType::plane: b.face(Vec3(0), y, x, z, 10); break;
  }
  return b.finish(primitive_name(type));
}

std::shared_ptr<Mesh> primitive_mesh(PrimitiveType type) {
  // The first call builds all three, whichever shape is asked for.
  static const std::shared_ptr<Mesh> cube = make_primitive_mesh(PrimitiveType::cube);
  static const std::shared_ptr<Mesh> quad = make_primitive_mesh(PrimitiveType::quad);
  static const std::shared_ptr<Mesh> plane = make_primitive_mesh(PrimitiveType::plane);
  switch (type) {
    case PrimitiveType::cube: return cube;
    case PrimitiveType::quad: return quad;
    case PrimitiveType::plane: return plane;
  }
  return cube;
}

Node& create_primitive(PrimitiveType type, Scene& scene, Node* parent) {
  Node& n = scene.create_node(primitive_name(type), parent);
  n.add_component<MeshFilter>().mesh = primitive_mesh(type);
  n.add_component<MeshRenderer>().set_shared_material(default_material());
  auto& box = n.add_component<BoxCollider>();
  // These sizes have to follow the side lengths in make_primitive_mesh; the flat shapes get no
  // thickness along their normal.
  switch (type) {
    case PrimitiveType::cube: box.size = Vec3(1); break;
    case PrimitiveType::quad: box.size = Vec3(1, 1, 0); break;
    case PrimitiveType::plane: box.size = Vec3(10, 0, 10); break;
  }
  return n;
}

}  // namespace sv
