#pragma once

namespace sv::app {
// Adds the older product line's components to the registry (and the workspace and
// animation types they refer to); idempotent.
void register_shutters_types();
}  // namespace sv::app
