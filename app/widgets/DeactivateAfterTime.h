// DeactivateAfterTime: 0.1 s of real time after it starts (whatever the game's time scale),
// the node shrinks to nothing; it stays active, so its components keep running.
#pragma once
#include "engine/core/component.h"
#include "engine/time/routine.h"

namespace sv::app {

class DeactivateAfterTime : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<DeactivateAfterTime>& t);
  void start() override;

 private:
  sv::Routine Shrink();
};

}  // namespace sv::app
