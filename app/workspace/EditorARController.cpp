/*
 * Passes sizes straight to subscribers: each setter raises its event with the value unchanged, and
 * the hub keeps no copy.
 */
#include "app/workspace/EditorARController.h"

#include <charconv>
#include <string>

#include "engine/core/log.h"

namespace sv::app {

EditorARController& EditorARController::Instance() {
  // Allocated once and never deleted, so the hub outlives static destruction.
  static EditorARController* instance = new EditorARController();
  return *instance;
}

void EditorARController::SetWidth(float num) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, num);
  sv::log_info("Set width: " + std::string(buf, r.ptr));
  OnWidthSet.raise(num);
}

void EditorARController::SetRAWWidth(float num) { OnRAWWidthSet.raise(num); }

void EditorARController::SetHeight(float num) { OnHeightSet.raise(num); }

}  // namespace sv::app
