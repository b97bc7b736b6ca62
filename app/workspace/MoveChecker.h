// MoveChecker: reports when its node starts moving (a step larger than `sensitivity` in one
// frame) and when it has stopped: `duration` seconds after the last such step.
#pragma once
#include "engine/core/component.h"
#include "engine/core/event_list.h"
#include "engine/core/math.h"

namespace sv::app {

class MoveChecker : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<MoveChecker>& t);
  // Authored.
  float sensitivity = 0;  // metres per frame
  sv::EventList StartedMovingEvent;
  sv::EventList StoppedMovingEvent;
  float duration = 0.5f;  // seconds without a step before the stop is reported

  // Run-time state.
  bool isMoving = false;
  sv::Vec3 lastPos{0};
  float time = 0;  // seconds since the last step

  void start() override;
  void update() override;
};

}  // namespace sv::app
