// Click: a press and its release as authored bindings (PointerDown, PointerUp), for screen
// parts that react to holding rather than to a click.
#pragma once
#include "engine/core/component.h"
#include "engine/core/event_list.h"
#include "engine/ui/event_system.h"

namespace sv::app {

class Click : public sv::Component, public sv::ui::PointerDownHandler, public sv::ui::PointerUpHandler {
 public:
  static void reflect(sv::TypeBuilder<Click>& t);
  // Authored.
  sv::EventList PointerDown;
  sv::EventList PointerUp;

  void on_pointer_down(sv::ui::PointerEvent&) override { PointerDown.invoke(); }
  void on_pointer_up(sv::ui::PointerEvent&) override { PointerUp.invoke(); }
};

}  // namespace sv::app
