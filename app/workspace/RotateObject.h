// RotateObject: a press-and-hold button (the pergola's turn buttons). A press raises
// OnPointerDownEvent, the release of that press OnPointerUpEvent, so a listener can turn
// something for as long as the button is held. Needs a graphic on its node (or below) to
// take the press.
#pragma once
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/ui/event_system.h"

namespace sv::app {

class RotateObject : public sv::Component, public sv::ui::PointerDownHandler, public sv::ui::PointerUpHandler {
 public:
  static void reflect(sv::TypeBuilder<RotateObject>& t);
  sv::Event<> OnPointerDownEvent;
  sv::Event<> OnPointerUpEvent;

  // Show / hide the button's own node.
  void Activate();
  void Deactivate();

  void on_pointer_down(sv::ui::PointerEvent& e) override;
  void on_pointer_up(sv::ui::PointerEvent& e) override;
};

}  // namespace sv::app
