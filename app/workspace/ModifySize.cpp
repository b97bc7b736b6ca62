#include "app/workspace/ModifySize.h"

#include "app/workspace/ARController.h"
#include "engine/core/registry.h"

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

void ModifySize::reflect(sv::TypeBuilder<ModifySize>& t) {
  t.field("width", &ModifySize::width)
      .field("height", &ModifySize::height)
      .handler("SetWidth", &ModifySize::SetWidth)
      .handler("SetHeight", static_cast<void (ModifySize::*)(float)>(&ModifySize::SetHeight));
}

}  // namespace sv::app
