#include "app/bundles/AssetBundleMaterialSetter.h"

#include "engine/core/registry.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"

namespace sv::app {

void AssetBundleMaterialSetter::SetMaterials() {
  if (!Active) return;
  for (sv::Renderer* r : node().get_components_in_children<sv::Renderer>(false)) {
    if (!r->is_active_and_enabled()) continue;
    for (const auto& m : r->shared_materials()) {
      if (!m || !m->shader()) continue;
      // A shader that arrived with the bundle is only a placeholder of its name.
      if (auto shader = sv::find_shader(m->shader()->name)) m->set_shader(shader);
    }
  }
}

void AssetBundleMaterialSetter::reflect(sv::TypeBuilder<AssetBundleMaterialSetter>& t) {
  t.field("Active", &AssetBundleMaterialSetter::Active)
      .handler("SetMaterials", &AssetBundleMaterialSetter::SetMaterials);
}

}  // namespace sv::app
