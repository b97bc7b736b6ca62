// ArSession: the scene's handle on the tracking session. It ticks the tracking service with
// the frame's game time in its update and resets it on request (the workspace's reset
// button). One per scene; put it on a node created before the components that raycast, so
// they see this frame's detections.
#pragma once
#include "engine/core/component.h"

namespace sv {

class ArTracking;

class ArSession : public Component {
 public:
  // The service this session drives; null means current_tracking(). Not owned: it must
  // outlive the component.
  ArTracking* tracking = nullptr;

  ArTracking* service() const;
  void update() override;
  void reset();  // resets the service (the caller logs what it wants)
};

// Registers ArSession (handler "Reset"); idempotent.
void register_ar_types();

}  // namespace sv
