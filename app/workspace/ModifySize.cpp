#include "app/workspace/ModifySize.h"

#include "app/workspace/ARController.h"

namespace sv::app {

void ModifySize::SetWidth(float num) {
  ARController* c = ARController::Instance();
  if (!c) return;
  c->SetWidth(width * num);
  c->SetRAWWidth(num);
}

void ModifySize::SetHeight(float num) {
  currentHeightNum = num;
  ARController* c = ARController::Instance();
  if (!c) return;
  c->SetHeight(height * num);
  c->SetRAWHeight(num);
}

void ModifySize::SetHeight() { SetHeight(currentHeightNum); }

}  // namespace sv::app
