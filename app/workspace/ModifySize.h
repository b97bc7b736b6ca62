// ModifySize: sits on a size slider and turns each movement into the controller's size
// events, the metric one (metres added to the model's own size) before the raw one (the
// slider position unchanged). SetWidth(num) / SetHeight(num) are the sliders'
// value-changed bindings; the slider limiter calls SetHeight() to repeat the last height.
#pragma once
#include "engine/core/component.h"

namespace sv::app {

class ModifySize : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<ModifySize>& t);
  // Metres a full slider adds to the model's own width / height; written by
  // ARController::SetSlider (and, for height, by the slider limiter).
  float width = 0;
  float height = 0;

  void SetWidth(float num);
  void SetHeight(float num);
  void SetHeight();
  // The slider's handle was put at `num` without a value-changed (a product was picked):
  // the next SetHeight() repeats that position, not the old model's.
  void StartAt(float num) { currentHeightNum = num; }

 private:
  float currentHeightNum = 0;  // last position given to SetHeight(num)
};

}  // namespace sv::app
