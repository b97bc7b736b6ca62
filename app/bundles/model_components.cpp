// The component types a product model bundle may carry: those registered with
// register_model_component (products, sizing, animation, colours, the few small behaviours a
// model brings). Everything else the app registers (start-up, screens, widgets, capture)
// stays out of bundles, whatever a file names.
#include "app/bundles/model_components.h"

#include "app/common/model_component.h"
#include "engine/assets/bundle.h"

namespace sv::app {

std::span<const std::string> model_component_types() { return model_component_names(); }

void allow_model_components() {
  set_model_component_allower([](std::string_view type) { allow_in_model_bundles(type); });
}

}  // namespace sv::app
