#pragma once

namespace sv::app {

// Adds the catalogue's component types to the registry; idempotent.
void register_catalogue_types();

}  // namespace sv::app
