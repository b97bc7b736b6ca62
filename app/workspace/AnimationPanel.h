// AnimationPanel: when enabled, shows the open/close panel only if the selected item can be
// animated.
#pragma once
#include "engine/core/component.h"

class AnimationPanel : public sv::Component {
 public:
  sv::Ref<sv::Node> animPanel;  // authored

  void on_enable() override;
};
