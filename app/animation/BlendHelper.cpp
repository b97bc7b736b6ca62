/*
 * Sets the range of a slider on the same node and hides that node when the range is empty; both
 * entry points reach the slider through one lazy lookup and skip the slider settings when there is
 * none.
 */
#include "app/animation/BlendHelper.h"

#include "engine/ui/widgets.h"

namespace sv::app {

void BlendHelper::reflect(sv::TypeBuilder<BlendHelper>& t) {
  t.state("slider", &BlendHelper::slider).handler("Disable", &BlendHelper::Disable);
}

void BlendHelper::start() { slider = get_component<sv::ui::Slider>(); }

sv::ui::Slider* BlendHelper::Find() {
  // Called before the component started (its node hidden from the beginning) it looks now.
  if (!slider) slider = get_component<sv::ui::Slider>();
  return slider.get();
}

void BlendHelper::SetSlider(float newMax, bool isWholeNumber) {
  // The node is switched before the slider lookup, so a newMax of 0 hides it even without a
  // slider.
  node().set_active(newMax != 0);
  if (sv::ui::Slider* s = Find()) {
    s->set_whole_numbers(isWholeNumber);
    s->set_max_value(newMax);
  }
}

void BlendHelper::Disable() {
  if (sv::ui::Slider* s = Find()) {
    s->set_whole_numbers(false);
    s->set_max_value(1);
    s->set_value(0);
  }
}

}  // namespace sv::app
