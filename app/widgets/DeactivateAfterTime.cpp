/*
 * Runs one routine from start, which waits on real time and then sets the node's local scale to
 * zero.
 */
#include "app/widgets/DeactivateAfterTime.h"

#include "engine/core/registry.h"

namespace sv::app {

void DeactivateAfterTime::start() { sv::start_routine(*this, Shrink()); }

sv::Routine DeactivateAfterTime::Shrink() {
  co_await sv::wait_real_seconds(0.1);
  transform().set_local_scale(sv::Vec3(0));
}

void DeactivateAfterTime::reflect(sv::TypeBuilder<DeactivateAfterTime>&) {
}

}  // namespace sv::app
