/*
 * Publishes both event lists by name so authored bindings can fill them.
 */
#include "app/workspace/Click.h"

#include "engine/core/registry.h"

namespace sv::app {

void Click::reflect(sv::TypeBuilder<Click>& t) {
  t.field("PointerDown", &Click::PointerDown).field("PointerUp", &Click::PointerUp);
}

}  // namespace sv::app
