// StepButtons: the awning's up / down / in / out buttons. They are shown exactly while a
// loaded product takes those commands (it subscribes to the controller's up event when it
// starts and leaves when it is destroyed), so a blind or a pergola never shows buttons
// that would do nothing.
#pragma once
#include "engine/core/component.h"

namespace sv::app {

class StepButtons : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<StepButtons>& t);
  sv::Ref<sv::Node> buttons;  // authored: the node holding the four buttons

  void update() override;
};

}  // namespace sv::app
