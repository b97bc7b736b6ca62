/*
 * Walks the scene's directional lights in the order the scene lists them, skipping inactive ones.
 */
#include "engine/render/light.h"

#include "engine/core/scene.h"

namespace sv {

const DirectionalLight* find_key_light(const Scene& scene) {
  for (const DirectionalLight* l : scene.find_objects_of_type<DirectionalLight>())
    if (l->is_active_and_enabled()) return l;
  return nullptr;
}

}  // namespace sv
