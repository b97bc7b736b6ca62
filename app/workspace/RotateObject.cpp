/*
 * Turns the pointer's press and release on a button into two events without arguments, and lets
 * bound handlers show or hide the button's node.
 */
#include "app/workspace/RotateObject.h"

#include "engine/core/registry.h"

namespace sv::app {

void RotateObject::Activate() { node().set_active(true); }
void RotateObject::Deactivate() { node().set_active(false); }

// Listeners get no pointer details.
void RotateObject::on_pointer_down(sv::ui::PointerEvent&) { OnPointerDownEvent.raise(); }
void RotateObject::on_pointer_up(sv::ui::PointerEvent&) { OnPointerUpEvent.raise(); }

void RotateObject::reflect(sv::TypeBuilder<RotateObject>& t) {
  t.handler("Activate", &RotateObject::Activate)
      .handler("Deactivate", &RotateObject::Deactivate);
}

}  // namespace sv::app
