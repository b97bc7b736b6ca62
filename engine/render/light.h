// The scene's key light, as scene data: a directional light whose rays travel along
// `direction` (world space). While one is enabled, the drawing backend takes its direction
// (and its shadows) from it instead of its own default; the sun panel sets it from the sun.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace sv {

class Scene;

class DirectionalLight : public Component {
 public:
  Vec3 direction{0, -1, 0};  // where the light travels: from the light, not towards it
};

// The first enabled directional light of the scene, or null.
const DirectionalLight* find_key_light(const Scene& scene);

}  // namespace sv
