// SliderLimiter: on the height slider's node, beside its ModifySize. The awnings derive the
// allowed projection from the width: SetNewHeightMax gives the height adapters their new
// metre scale and re-raises the height events at once and once more on the next frame;
// SetText shows the limit.
#pragma once
#include <vector>

#include "app/common/SingletonBase.h"
#include "engine/ui/fwd.h"

namespace sv::ui {
}

namespace sv::app {

class ModifySize;

class SliderLimiter : public SingletonBase<SliderLimiter> {
 public:
  static void reflect(sv::TypeBuilder<SliderLimiter>& t);
  // Authored.
  sv::Ref<sv::ui::Text> HeightAmount;
  std::vector<sv::Ref<ModifySize>> modifies;

  // Run-time state.
  float time = 0;             // seconds since the last change
  bool shouldUpdate = false;  // the repeat of the height events is pending

  void SetNewHeightMax(float number);
  void SetText(float number);
  void update() override;

 private:
  void RepeatHeight();
  long changeFrame_ = -1;  // the repeat waits for a frame after the change's own
};

}  // namespace sv::app
