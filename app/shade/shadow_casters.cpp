/*
 * Gathers the visible plain and blend-shape meshes under a node into one flat world-space triangle
 * list, the form shaded_share takes its casters in.
 */
#include "app/shade/shadow_casters.h"

#include "engine/core/node.h"
#include "engine/render/renderer.h"

namespace sv::app {
namespace {

void add_mesh(std::vector<Triangle>& out, const Mesh& mesh, const std::vector<Vec3>& positions, const Mat4& to_world) {
  std::vector<Vec3> world(positions.size());
  // With w = 1 the node's translation applies too; shared vertices are transformed only once.
  for (std::size_t i = 0; i < positions.size(); ++i) world[i] = Vec3(to_world * Vec4(positions[i], 1));
  for (std::size_t s = 0; s < mesh.submesh_count(); ++s) {
    const auto& idx = mesh.indices(s);
    // An incomplete last triple is dropped: 7 indices give two triangles.
    for (std::size_t i = 0; i + 2 < idx.size(); i += 3) {
      if (idx[i] >= world.size() || idx[i + 1] >= world.size() || idx[i + 2] >= world.size()) continue;
      out.push_back({world[idx[i]], world[idx[i + 1]], world[idx[i + 2]]});
    }
  }
}

}  // namespace

std::vector<Triangle> shadow_casters(const Node& root) {
  std::vector<Triangle> out;
  for (const MeshRenderer* r : root.get_components_in_children<MeshRenderer>()) {
    if (!r->visible()) continue;
    if (const Mesh* m = r->mesh()) add_mesh(out, *m, m->positions(), r->node().transform().local_to_world());
  }
  for (const BlendShapeRenderer* r : root.get_components_in_children<BlendShapeRenderer>()) {
    if (!r->visible() || !r->shared_mesh()) continue;
    // Triangles come from the shared mesh but positions from the deformed one, so both must number
    // their vertices alike.
    add_mesh(out, *r->shared_mesh(), r->deformed().positions, r->node().transform().local_to_world());
  }
  return out;
}

}  // namespace sv::app
