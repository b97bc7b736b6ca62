// SizeData: one blend shape stretched by a raw size value: shape `blendIndex` of `rnd` gets
// min + (max - min) x raw, not clamped (a raw value past 1 extrapolates).
#pragma once
#include <cstdint>

#include "engine/core/field.h"
#include "engine/core/object.h"

namespace sv {
class BlendShapeRenderer;
}

// The older line's own record (the newer line's controllers have theirs).
namespace sv::app::shutters {

struct SizeData {
  sv::Ref<sv::BlendShapeRenderer> rnd;
  std::int32_t blendIndex = 0;
  float min = 0;
  float max = 100;

  static void reflect(sv::Fields<SizeData>& f);
  // Applies a raw value to `rnd`; false (after the null-reference report) without one.
  bool apply(float raw, const char* owner) const;
  float weight(float raw) const { return min + (max - min) * raw; }
};

}  // namespace sv::app::shutters
