#pragma once

namespace sv::app {

// Lets the product, sizing, animation and colour components ride in model bundles; idempotent.
void allow_model_components();

}  // namespace sv::app
