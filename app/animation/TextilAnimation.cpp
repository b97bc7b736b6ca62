/*
 * Rolls one fabric module in and out by moving its node and changing one blend-shape weight
 * together. Animate sets a pose directly and remembers it, while the two routines play the way
 * between that pose and the rolled-in one. The routines do not change the remembered values, so
 * closing and then opening returns to the last pose set. on_enable must run first, as it finds the
 * renderer and the end points.
 */
#include "app/animation/TextilAnimation.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/require.h"
#include "engine/render/renderer.h"
#include "engine/time/clock.h"

namespace sv::app {
namespace {
constexpr float kDuration = 1.0f;  // one module rolls in or out in a second
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
}  // namespace

void TextilAnimation::reflect(sv::TypeBuilder<TextilAnimation>& t) {
  t.field("closedPoint", &TextilAnimation::closedPoint, "a child whose local position is where the module slides when rolled in")
      .field("blendIndex", &TextilAnimation::blendIndex, "the module's roll blend shape (100: rolled in)")
      .field("useStartPoint", &TextilAnimation::useStartPoint, "roll in to endPoint (not closedPoint) and out to the rest position")
      .field("endPoint", &TextilAnimation::endPoint, "the rolled-in local position, with useStartPoint")
      .state("startPoint", &TextilAnimation::startPoint)
      .state("lastBlendValue", &TextilAnimation::lastBlendValue)
      .state("lastLocalPos", &TextilAnimation::lastLocalPos)
      .handler("Animate", &TextilAnimation::Animate);
}

void TextilAnimation::on_enable() {
  startPoint = transform().local_position();
  // closedPoint is required only in this mode, and its position replaces the authored endPoint.
  if (!useStartPoint) {
    endPoint = sv::require(closedPoint, "TextilAnimation.closedPoint").transform().local_position();
  }
  rnd = get_component<sv::BlendShapeRenderer>();
}

// The rolled-out end of the slide: the position recorded on enabling with useStartPoint, otherwise
// the local origin for Animate and the last position Animate reached for the routines.
sv::Vec3 TextilAnimation::RolledOut(bool forRoutine) const {
  if (useStartPoint) return startPoint;
  return forRoutine ? lastLocalPos : sv::Vec3(0);
}

void TextilAnimation::SetRoll(float weight) {
  if (rnd) rnd->set_blend_shape_weight(blendIndex, weight);
}

void TextilAnimation::Animate(float percent) {
  // At 0.25 the module is a quarter of the way from endPoint to the rolled-out point and the
  // weight is 75. The position and weight use the clamped value.
  const float t = clamp01(percent);
  const sv::Vec3 r = RolledOut(false);
  transform().set_local_position(endPoint + (r - endPoint) * t);
  SetRoll(100.0f - 100.0f * t);
  lastBlendValue = percent;
  lastLocalPos = transform().local_position();
}

void TextilAnimation::Open(std::function<void()> onOpened) {
  sv::start_routine(*this, OpenEnumerator(std::move(onOpened)));
}

void TextilAnimation::Close(std::function<void()> onClosed) {
  sv::start_routine(*this, CloseEnumerator(std::move(onClosed)));
}

sv::Routine TextilAnimation::OpenEnumerator(std::function<void()> onOpened) {
  float time = 0;
  const sv::Vec3 r = RolledOut(true);
  while (time <= kDuration) {
    time += sv::clock().delta_time();
    const float t = clamp01(time / kDuration);
    transform().set_local_position(endPoint + (r - endPoint) * t);
    // The product is clamped, not the factor: a remembered 0.5 takes the weight from 100 to 50,
    // while a 2 reaches weight 0 halfway through the second.
    SetRoll(100.0f - 100.0f * clamp01(lastBlendValue * t));
    co_await sv::next_frame();
  }
  transform().set_local_position(r);
  SetRoll(100.0f - 100.0f * clamp01(lastBlendValue));
  if (onOpened) onOpened();
}

sv::Routine TextilAnimation::CloseEnumerator(std::function<void()> onClosed) {
  float time = 0;
  const sv::Vec3 r = RolledOut(true);
  while (time <= kDuration) {
    time += sv::clock().delta_time();
    const float t = clamp01(1.0f - time / kDuration);
    transform().set_local_position(endPoint + (r - endPoint) * t);
    // Here the remembered value is clamped first, so a 2 counts as 1 and the weight rises evenly
    // from 0 to 100.
    SetRoll(100.0f - 100.0f * clamp01(lastBlendValue) * t);
    co_await sv::next_frame();
  }
  // The exact end pose is set before the callback, so the callback finds the module fully rolled
  // in.
  transform().set_local_position(endPoint);
  SetRoll(100.0f);
  if (onClosed) onClosed();
}

}  // namespace sv::app
