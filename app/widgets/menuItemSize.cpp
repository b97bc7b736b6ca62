/*
 * Scales a menu entry by its distance from the screen's centre line. The reach is worked out once
 * at start, and each fixed step then maps the clamped distance to a scale.
 */
#include "app/widgets/menuItemSize.h"

#include <algorithm>
#include <cmath>

#include "engine/core/registry.h"
#include "engine/platform/screen.h"

namespace sv::app {

float menuItemSize::MapValue(float a0, float a1, float b0, float b1, float a) {
  // a0 and a1 must differ, or this divides by zero; fixed_update calls it only when maxDistance is
  // above 0.
  return (b1 - b0) * ((a - a0) / (a1 - a0)) + b0;
}

void menuItemSize::awake() {
  if (!rect) rect = get_component<sv::ui::RectTransform>();
}

void menuItemSize::start() {
  if (!rect) rect = get_component<sv::ui::RectTransform>();
  halfWidth_ = sv::screen_width() / 2;
  // On a screen 1080 pixels wide half is 540, and 65 percent of that gives 351; at 175.5 pixels
  // from the centre the default scales then give 0.9.
  maxDistance = percent / 100 * static_cast<float>(halfWidth_);
}

void menuItemSize::fixed_update() {
  const sv::ui::RectTransform* r = rect.get();
  const float x = r ? r->screen_position().x : transform().position().x;
  const float d = std::clamp(std::abs(x - static_cast<float>(halfWidth_)), 0.0f, std::max(maxDistance, 0.0f));
  // No distance to shrink over (a screen 1 pixel wide): the entry keeps its full size.
  const float scale = maxDistance > 0 ? MapValue(0, maxDistance, maxScale, minScale, d) : maxScale;
  transform().set_local_scale(sv::Vec3(scale));
}

void menuItemSize::reflect(sv::TypeBuilder<menuItemSize>& t) {
  t.field("maxScale", &menuItemSize::maxScale)
      .field("minScale", &menuItemSize::minScale)
      .field("percent", &menuItemSize::percent)
      .field("maxDistance", &menuItemSize::maxDistance)
      .field("rect", &menuItemSize::rect);
}

}  // namespace sv::app
