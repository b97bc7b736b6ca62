/*
 * Relays slider moves and angle buttons to the subscribed products as one float event, and lets a
 * starting product set up the shared slider.
 */
#include "app/workspace/AngleController.h"

#include "engine/core/registry.h"
#include "engine/ui/widgets.h"

namespace sv::app {

void AngleController::Init(float min, float max, float current, bool whole) {
  if (!slider && angleUI) slider = angleUI->get_component_in_children<sv::ui::Slider>(true);
  if (sv::ui::Slider* s = slider.get()) {
    // The limits go in before the value, so current meets the new range, not the previous
    // product's.
    s->set_min_value(min);
    s->set_max_value(max);
    s->set_value(current);
    s->set_whole_numbers(whole);
  }
  if (angleUI) angleUI->set_active(true);
}

void AngleController::OnChanged(float index) { OnAngleChanged.raise(index); }

// SelectAngle(3) raises 3.0, just as a slider position would, without itself moving the handle.
void AngleController::SelectAngle(int id) { OnAngleChanged.raise(static_cast<float>(id)); }

void AngleController::reflect(sv::TypeBuilder<AngleController>& t) {
  t.field("dontDestroyOnLoad", &AngleController::dontDestroyOnLoad)
      .field("angleUI", &AngleController::angleUI)
      .handler("OnChanged", &AngleController::OnChanged)
      .handler("SelectAngle", &AngleController::SelectAngle);
}

}  // namespace sv::app
