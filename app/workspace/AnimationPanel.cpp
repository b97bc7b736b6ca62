#include "app/workspace/AnimationPanel.h"

#include "app/workspace/ARController.h"

namespace sv::app {

void AnimationPanel::on_enable() {
  ARController* c = ARController::Instance();
  const item* selected = c ? c->GetItem() : nullptr;
  if (animPanel) animPanel->set_active(selected && selected->animation);
}

}  // namespace sv::app
