#pragma once
#include <span>
#include <string>

namespace sv::app {

// Lets the types registered as model components (app/common/model_component.h) ride in model
// bundles: those registered so far and those registered later; idempotent.
void allow_model_components();

// Those component types registered so far, in registration order.
std::span<const std::string> model_component_types();

}  // namespace sv::app
