/*
 * Describes the record's fields to the reflection system and applies a raw size to its renderer as
 * a blend-shape weight.
 */
#include "app/shutters/SizeData.h"

#include <string>

#include "app/shutters/sizing.h"
#include "engine/render/renderer.h"

namespace sv::app::shutters {

void SizeData::reflect(sv::Fields<SizeData>& f) {
  f.field("rnd", &SizeData::rnd)
      .field("blendIndex", &SizeData::blendIndex)
      .field("min", &SizeData::min)
      .field("max", &SizeData::max);
}

bool SizeData::apply(float raw, const char* owner) const {
  sv::BlendShapeRenderer* r = sizing::need(rnd, std::string(owner) + ".rnd");
  if (!r) return false;
  // With min 20 and max 60, raw 0.5 gives 40.
  r->set_blend_shape_weight(blendIndex, weight(raw));
  return true;
}

}  // namespace sv::app::shutters
