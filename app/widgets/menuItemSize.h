// menuItemSize: a menu entry shrinks from maxScale at the screen's horizontal centre to
// minScale at maxDistance pixels from it and beyond (a carousel look). Checked every fixed step.
#pragma once
#include "engine/core/component.h"
#include "engine/ui/rect_transform.h"

namespace sv::app {

class menuItemSize : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<menuItemSize>& t);
  // Authored.
  float maxScale = 1;
  float minScale = 0.8f;
  float percent = 65;  // maxDistance as a percentage of half the screen width
  // Computed when the component starts.
  float maxDistance = 0;
  sv::Ref<sv::ui::RectTransform> rect;  // the node's own rectangle

  // Maps a from [a0, a1] to [b0, b1], without clamping.
  static float MapValue(float a0, float a1, float b0, float b1, float a);

  void awake() override;
  void start() override;
  void fixed_update() override;

 private:
  int halfWidth_ = 0;  // half the screen width in whole pixels, at start
};

}  // namespace sv::app
