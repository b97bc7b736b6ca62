#include "app/workspace/AnimationPanel.h"

#include "app/workspace/ARController.h"

void AnimationPanel::on_enable() {
  ARController* c = ARController::Instance();
  const item* selected = c ? c->GetItem() : nullptr;
  if (animPanel) animPanel->set_active(selected && selected->animation);
}
