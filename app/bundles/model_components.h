#pragma once
#include <span>
#include <string_view>

namespace sv::app {

// Lets the product, sizing, animation and colour components ride in model bundles; idempotent.
void allow_model_components();

// Those component types, in the order the guide lists them.
std::span<const std::string_view> model_component_types();

}  // namespace sv::app
