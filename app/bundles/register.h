#pragma once

// Adds the bundle components to the registry; idempotent.
void register_bundles_types();
