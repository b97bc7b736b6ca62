#pragma once

namespace sv::app {

// Adds the capture and gallery component types (and the interface types they build on) to
// the registry; idempotent.
void register_capture_types();

}  // namespace sv::app
