#pragma once

namespace sv::app {

// Adds the bundle components to the registry; idempotent.
void register_bundles_types();

}  // namespace sv::app
