// Registering a component type that product model bundles may carry. The registration line
// says it, so the allow-list of model bundles is the registry's, not a second list of names:
//
//   sv::app::register_model_component<BasicNew>("BasicNew");   // a product, sizing, animation
//   sv::app::register_model_component<SetSize>("SetSize", {.buildsModulesAtStart = true});
//   sv::register_component<Screenshot>("Screenshot");           // app-only: never from a bundle
//
// The names are noted here; app/bundles hands them to the bundle reader (whenever either
// side comes first).
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/registry.h"

namespace sv::app {

// What the tools need to know of a model component type, said where it is registered.
struct ModelComponentTraits {
  // It adds its modules (slats, lamellae, fabric modules) when it starts: a picture of the
  // model as exported shows its frame and first module only, so it is drawn after it ran.
  bool buildsModulesAtStart = false;
  // Opening gathers or tilts what the picture should show (slats, a curtain): the tour
  // pictures it closed again.
  bool picturedClosed = false;
};

// The model component types registered so far, in registration order.
const std::vector<std::string>& model_component_names();
// Notes `name` as a model component; the allower (if installed) hears of it at once.
void note_model_component(std::string_view name, ModelComponentTraits traits = {});
// The traits `name` was registered with (none for a type that is no model component).
ModelComponentTraits model_component_traits(std::string_view name);
// Called for every model component noted so far and every one noted later.
void set_model_component_allower(std::function<void(std::string_view)> allow);

template <class T>
sv::TypeBuilder<T> register_model_component(std::string_view name, ModelComponentTraits traits = {}) {
  sv::TypeBuilder<T> t = sv::register_component<T>(std::string(name));
  note_model_component(name, traits);
  return t;
}

}  // namespace sv::app
