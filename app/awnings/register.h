#pragma once

namespace sv::app {
// Adds the newer product line's controllers to the registry (and the workspace and
// animation types they refer to); idempotent.
void register_awnings_types();
}  // namespace sv::app
