// Things a canvas draws: Text and Image. A graphic needs a RectTransform on its node
// (add_rect); without one it is neither drawn nor hit.
#pragma once
#include <memory>
#include <string>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/render/image.h"
#include "engine/ui/enum_field.h"
#include "engine/ui/fwd.h"
#include "engine/ui/rect_transform.h"

namespace sv::ui {

class Graphic : public Component {
 public:
  Color color{1, 1, 1, 1};
  bool raycast_target = true;  // takes pointer presses (and hides what lies below)

  RectTransform* rect_transform() const;
  Canvas* canvas() const;  // the nearest Canvas on this node or above
  Rect screen_rect() const;
  // Colour as drawn: the tint with the CanvasGroup alphas applied.
  Color drawn_color() const;
  // Whether a point inside the rectangle counts as a hit; the rectangle test is done.
  virtual bool raycast(Vec2 screen_point) const;
};

// The nine text anchors, numbered as authored: upper row first, left to right.
enum class TextAnchor {
  upper_left, upper_center, upper_right,
  middle_left, middle_center, middle_right,
  lower_left, lower_center, lower_right,
};

class Text : public Graphic {
 public:
  Text() { color = Color{50 / 255.0f, 50 / 255.0f, 50 / 255.0f, 1}; }
  std::string text;
  int font_size = 14;
  TextAnchor alignment = TextAnchor::upper_left;
  std::string font;  // empty: the renderer's default face
  float line_spacing = 1;

  void set_text(std::string t) { text = std::move(t); }
};

class Image : public Graphic {
 public:
  std::shared_ptr<Sprite> sprite;
  bool preserve_aspect = false;
  // Pixels whose alpha is below this do not take presses; 0 turns the test off.
  float alpha_hit_test_minimum_threshold = 0;

  void set_sprite(std::shared_ptr<Sprite> s) { sprite = std::move(s); }
  void set_alpha_hit_test_minimum_threshold(float t) { alpha_hit_test_minimum_threshold = t; }
  // Where the sprite is drawn: the rectangle, or with preserve_aspect its largest centred
  // part with the sprite's aspect ratio.
  Rect drawn_rect() const;
  bool raycast(Vec2 screen_point) const override;
};

}  // namespace sv::ui

namespace sv {
SV_UI_ENUM_CODEC(ui::TextAnchor, {ui::TextAnchor::upper_left, "UpperLeft"},
                 {ui::TextAnchor::upper_center, "UpperCenter"}, {ui::TextAnchor::upper_right, "UpperRight"},
                 {ui::TextAnchor::middle_left, "MiddleLeft"}, {ui::TextAnchor::middle_center, "MiddleCenter"},
                 {ui::TextAnchor::middle_right, "MiddleRight"}, {ui::TextAnchor::lower_left, "LowerLeft"},
                 {ui::TextAnchor::lower_center, "LowerCenter"}, {ui::TextAnchor::lower_right, "LowerRight"})
}  // namespace sv
