#pragma once

namespace sv::app {
// Adds the colour and texture pickers and setters to the registry (and the workspace types
// they refer to); idempotent.
void register_colours_types();
}  // namespace sv::app
