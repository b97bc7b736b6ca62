/*
 * Resolves a graphic's rectangle, canvas and tint from its node, and for an Image works out where
 * the sprite lands and whether a point on it is opaque enough to hit.
 */
#include "engine/ui/graphic.h"

#include "engine/ui/canvas.h"
#include "engine/ui/scan.h"

namespace sv::ui {

RectTransform* Graphic::rect_transform() const { return detail::first<RectTransform>(node()); }

Canvas* Graphic::canvas() const { return get_component_in_parent<Canvas>(); }

Rect Graphic::screen_rect() const {
  const RectTransform* r = rect_transform();
  return r ? r->screen_rect() : Rect{};
}

Color Graphic::drawn_color() const {
  Color c = color;
  c.a *= group_alpha(node());
  return c;
}

bool Graphic::raycast(Vec2) const { return true; }

Rect Image::drawn_rect() const {
  Rect r = screen_rect();
  if (!preserve_aspect || !sprite) return r;
  float sw = sprite->rect.z > 0 ? sprite->rect.z : static_cast<float>(sprite->texture ? sprite->texture->width() : 0);
  float sh = sprite->rect.w > 0 ? sprite->rect.w : static_cast<float>(sprite->texture ? sprite->texture->height() : 0);
  if (sw <= 0 || sh <= 0 || r.width <= 0 || r.height <= 0) return r;
  float aspect = sw / sh;
  // The axis with room to spare shrinks: in a 200 by 100 rectangle a square sprite becomes 100 by
  // 100, starting 50 in from the left.
  Vec2 size = r.width / r.height > aspect ? Vec2(r.height * aspect, r.height) : Vec2(r.width, r.width / aspect);
  Vec2 lo = r.center() - size * 0.5f;
  return Rect{lo.x, lo.y, size.x, size.y};
}

bool Image::raycast(Vec2 p) const {
  if (alpha_hit_test_minimum_threshold <= 0 || !sprite) return true;
  if (alpha_hit_test_minimum_threshold > 1) return false;
  Rect d = drawn_rect();
  // With the threshold on, the bars that preserve_aspect leaves empty let presses through; with it
  // off they take them.
  if (d.width <= 0 || d.height <= 0 || !d.contains(p)) return false;
  float u = (p.x - d.x) / d.width, v = (p.y - d.y) / d.height;
  return sprite->alpha_at(u, v) >= alpha_hit_test_minimum_threshold;
}

}  // namespace sv::ui
