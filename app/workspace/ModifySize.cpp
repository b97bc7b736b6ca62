/*
 * Sends slider positions through the controller first; when it returns no value, no size event
 * goes out.
 */
#include "app/workspace/ModifySize.h"

#include "app/workspace/ARController.h"
#include "engine/core/registry.h"

namespace sv::app {

void ModifySize::SetWidth(float num) {
  ARController* c = ARController::Instance();
  if (!c) return;
  auto raw = c->RawWidth(num);
  if (!raw) return;
  // With width 0.8 and a raw position of 0.5, this sends 0.4 m.
  c->SetWidth(width * *raw);
  c->SetRAWWidth(*raw);
}

void ModifySize::SetHeight(float num) {
  ARController* c = ARController::Instance();
  if (!c) {
    // Kept so that a later SetHeight() can still send it.
    currentHeightNum = num;
    return;
  }
  auto raw = c->RawHeight(num);
  if (!raw) return;
  currentHeightNum = *raw;
  c->SetHeight(height * *raw);
  c->SetRAWHeight(*raw);
}

// Sends the remembered position again, using the current height factor.
void ModifySize::SetHeight() { SetHeight(currentHeightNum); }

void ModifySize::reflect(sv::TypeBuilder<ModifySize>& t) {
  t.field("width", &ModifySize::width)
      .field("height", &ModifySize::height)
      .handler("SetWidth", &ModifySize::SetWidth)
      .handler("SetHeight", static_cast<void (ModifySize::*)(float)>(&ModifySize::SetHeight));
}

}  // namespace sv::app
