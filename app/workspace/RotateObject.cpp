#include "app/workspace/RotateObject.h"

namespace sv::app {

void RotateObject::Activate() { node().set_active(true); }
void RotateObject::Deactivate() { node().set_active(false); }

void RotateObject::on_pointer_down(sv::ui::PointerEvent&) { OnPointerDownEvent.raise(); }
void RotateObject::on_pointer_up(sv::ui::PointerEvent&) { OnPointerUpEvent.raise(); }

}  // namespace sv::app
