/*
 * Ticks and resets whichever tracking service is resolved at the moment of the call, the
 * component's own pointer before the global one; with neither, nothing happens.
 */
#include "engine/ar/session.h"

#include "engine/ar/tracking.h"
#include "engine/core/registry.h"
#include "engine/time/clock.h"

namespace sv {

ArTracking* ArSession::service() const { return tracking ? tracking : current_tracking(); }

void ArSession::update() {
  if (ArTracking* t = service()) t->update(clock().delta_time());
}

void ArSession::reset() {
  if (ArTracking* t = service()) t->reset();
}

void register_ar_types() { register_type<ArSession>("ArSession").handler("Reset", &ArSession::reset); }

}  // namespace sv
