#include "app/common/model_component.h"

#include <algorithm>

namespace sv::app {

namespace {
struct Noted {
  std::vector<std::string> names;
  std::function<void(std::string_view)> allow;
};
Noted& noted() {
  static Noted n;
  return n;
}
}  // namespace

const std::vector<std::string>& model_component_names() { return noted().names; }

void note_model_component(std::string_view name) {
  Noted& n = noted();
  if (std::find(n.names.begin(), n.names.end(), name) == n.names.end()) n.names.emplace_back(name);
  if (n.allow) n.allow(name);
}

void set_model_component_allower(std::function<void(std::string_view)> allow) {
  Noted& n = noted();
  n.allow = std::move(allow);
  if (n.allow)
    for (const std::string& name : n.names) n.allow(name);
}

}  // namespace sv::app
