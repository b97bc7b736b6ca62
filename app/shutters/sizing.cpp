/*
 * Collects a model's mesh filters and replaces the bounds of their meshes, copying a shared mesh
 * first.
 */
#include "app/shutters/sizing.h"

#include "engine/render/mesh.h"
#include "engine/render/renderer.h"

namespace sv::app::sizing {

void widen_bounds(sv::MeshFilter& filter) {
  if (!filter.mesh) return;
  if (filter.mesh.use_count() > 1) filter.mesh = filter.mesh->clone();
  const sv::Bounds b = filter.mesh->bounds();
  filter.mesh->set_bounds({b.center, (b.extents + sv::Vec3(1)) * 0.5f});
}

std::vector<sv::Ref<sv::MeshFilter>> filters_for_widening(sv::Node& node) {
  std::vector<sv::Ref<sv::MeshFilter>> out;
  // The node's own filter is listed here and again by the search below, which starts at the node
  // itself.
  if (auto* own = node.get_component<sv::MeshFilter>()) out.emplace_back(own);
  for (auto* f : node.get_components_in_children<sv::MeshFilter>(true)) out.emplace_back(f);
  return out;
}

}  // namespace sv::app::sizing
