/*
 * Turns a raw size into a blend shape weight and sets it, on the record's own renderer or a given
 * one.
 */
#include "app/sizing/SizeData.h"

#include <string>

#include "engine/core/require.h"
#include "engine/render/renderer.h"

namespace sv::app {

void SizeData::reflect(sv::Fields<SizeData>& f) {
  f.field("rnd", &SizeData::rnd)
      .field("blendIndex", &SizeData::blendIndex)
      .field("min", &SizeData::min)
      .field("max", &SizeData::max);
}

void SizeData::apply_to(sv::BlendShapeRenderer* mesh, float raw) const {
  // With min 20 and max 80, raw 0.5 sets weight 50 and raw 1.5 sets 110.
  if (mesh) mesh->set_blend_shape_weight(blendIndex, weight(raw));
}

void SizeData::apply_if_set(float raw) const { apply_to(rnd.get(), raw); }

bool SizeData::apply(float raw, std::string_view what) const {
  sv::require(rnd, std::string(what) + ".rnd").set_blend_shape_weight(blendIndex, weight(raw));
  return true;
}

}  // namespace sv::app
