/*
 * Keeps the process-wide list of component types that model bundles may carry, with their traits,
 * and forwards each name to an installed allower. Registration and installation can happen in
 * either order.
 */
#include "app/common/model_component.h"

#include <algorithm>

namespace sv::app {

namespace {
struct Noted {
  std::vector<std::string> names;
  // Both vectors must grow together, because a name's index is the only link to its traits.
  std::vector<ModelComponentTraits> traits;  // by names' index
  std::function<void(std::string_view)> allow;
};
Noted& noted() {
  static Noted n;
  return n;
}
}  // namespace

const std::vector<std::string>& model_component_names() { return noted().names; }

void note_model_component(std::string_view name, ModelComponentTraits traits) {
  Noted& n = noted();
  auto at = std::find(n.names.begin(), n.names.end(), name);
  if (at == n.names.end()) {
    n.names.emplace_back(name);
    n.traits.push_back(traits);
  } else {
    // Noting a name again replaces its traits but keeps its place; the allower is told again.
    n.traits[static_cast<std::size_t>(at - n.names.begin())] = traits;
  }
  if (n.allow) n.allow(name);
}

ModelComponentTraits model_component_traits(std::string_view name) {
  const Noted& n = noted();
  auto at = std::find(n.names.begin(), n.names.end(), name);
  return at == n.names.end() ? ModelComponentTraits{} : n.traits[static_cast<std::size_t>(at - n.names.begin())];
}

void set_model_component_allower(std::function<void(std::string_view)> allow) {
  Noted& n = noted();
  n.allow = std::move(allow);
  // Replays the names noted before installation. The allower must not note new names here, as that
  // could reallocate the vector being walked.
  if (n.allow)
    for (const std::string& name : n.names) n.allow(name);
}

}  // namespace sv::app
