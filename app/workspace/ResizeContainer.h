// ResizeContainer: makes all size sliders of the panel clickable or not (products lock them
// while they open or close).
#pragma once
#include <vector>

#include "app/common/SingletonBase.h"
#include "engine/ui/fwd.h"

namespace sv::ui {
}

namespace sv::app {

class ResizeContainer : public SingletonBase<ResizeContainer> {
 public:
  static void reflect(sv::TypeBuilder<ResizeContainer>& t);
  std::vector<sv::Ref<sv::ui::Slider>> sliders;  // authored

  void SetClickable(bool value);
};

}  // namespace sv::app
