// SizeData: one stretchable part of a product model, authored with the model. Applying raw
// r sets shape `blendIndex` of `rnd` to min + (max - min) x r, not clamped (a raw value past
// 1 extrapolates). A record left at its defaults stretches nothing (min = max = 0); every
// model names its range.
//
// Two ways to apply, by what an empty `rnd` means:
//   - an entry of a list (widthObjects, heightObjects) exists only because the modeller
//     wrote it, so an empty rnd there is a modelling fault: apply reports the engine's
//     null reference and ends the handler (sv::require);
//   - a product's named record (baseHeight) is there whether or not the model has that
//     shape: apply_if_set leaves it alone when rnd is empty.
#pragma once
#include <cstdint>
#include <string_view>

#include "engine/core/field.h"
#include "engine/core/object.h"

namespace sv {
class BlendShapeRenderer;
}

namespace sv::app {

struct SizeData {
  sv::Ref<sv::BlendShapeRenderer> rnd;
  std::int32_t blendIndex = 0;
  float min = 0;
  float max = 0;

  static void reflect(sv::Fields<SizeData>& f);
  float weight(float raw) const { return min + (max - min) * raw; }
  // The same shape and range on another mesh (each module's own slat or lamella); nothing
  // without one.
  void apply_to(sv::BlendShapeRenderer* mesh, float raw) const;
  void apply_if_set(float raw) const;
  // `what` names the record in the null-reference report ("SetSize.widthObjects"); true
  // once applied (a missing rnd does not return).
  bool apply(float raw, std::string_view what) const;
};

}  // namespace sv::app
