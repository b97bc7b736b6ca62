#pragma once

namespace sv::app {

// Adds the small interface behaviours to the registry (and the interface types they refer
// to); idempotent.
void register_widgets_types();

}  // namespace sv::app
