/*
 * Compares the node's position with a stored reference every frame and reports one start and one
 * stop per movement.
 */
#include "app/workspace/MoveChecker.h"

#include "engine/core/registry.h"
#include "engine/time/clock.h"

namespace sv::app {

// Without this, a node placed away from the origin would seem to move at once.
void MoveChecker::start() { lastPos = transform().position(); }

void MoveChecker::update() {
  const sv::Vec3 pos = transform().position();
  if (glm::distance(pos, lastPos) > sensitivity) {
    if (!isMoving) StartedMovingEvent.invoke();
    isMoving = true;
    // Each further step restarts the wait, so the stop comes only after an unbroken pause.
    time = 0;
    lastPos = pos;
  }
  if (isMoving) {
    time += sv::clock().delta_time();
    if (time >= duration) {
      isMoving = false;
      StoppedMovingEvent.invoke();
    }
  }
}

void MoveChecker::reflect(sv::TypeBuilder<MoveChecker>& t) {
  t.field("sensitivity", &MoveChecker::sensitivity)
      .field("StartedMovingEvent", &MoveChecker::StartedMovingEvent)
      .field("StoppedMovingEvent", &MoveChecker::StoppedMovingEvent)
      .field("duration", &MoveChecker::duration);
}

}  // namespace sv::app
