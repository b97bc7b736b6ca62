#pragma once

namespace sv::app {

// Registers the shade study's components (SunPanel); idempotent.
void register_shade_types();

}  // namespace sv::app
