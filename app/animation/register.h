#pragma once

namespace sv::app {
// Adds the product-animation components to the registry (and the workspace types they
// refer to); idempotent.
void register_animation_types();
}  // namespace sv::app
