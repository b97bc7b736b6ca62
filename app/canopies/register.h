#pragma once

namespace sv::app {

// The canopy family's component types; idempotent.
void register_canopies_types();

}  // namespace sv::app
