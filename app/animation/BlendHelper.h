// BlendHelper: reconfigures the slider on its own node. The awning controllers give it a
// new range from their width handlers (SetSlider); Disable() returns it to a continuous
// 0..1 slider at 0.
#pragma once
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/registry.h"
#include "engine/ui/fwd.h"

namespace sv::ui {
}

namespace sv::app {

class BlendHelper : public sv::Component {
 public:
  sv::Ref<sv::ui::Slider> slider;  // run-time: the slider on this node

  static void reflect(sv::TypeBuilder<BlendHelper>& t);

  void start() override;
  // Shows the slider's node unless newMax is 0, with whole steps or not, up to newMax.
  void SetSlider(float newMax, bool isWholeNumber);
  void Disable();

 private:
  sv::ui::Slider* Find();
};

}  // namespace sv::app
