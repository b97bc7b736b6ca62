// AnimationPanel: when enabled, shows the open/close panel only if the selected item can be
// animated.
#pragma once
#include "engine/core/component.h"

namespace sv::app {

class AnimationPanel : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<AnimationPanel>& t);
  sv::Ref<sv::Node> animPanel;  // authored

  void on_enable() override;
};

}  // namespace sv::app
