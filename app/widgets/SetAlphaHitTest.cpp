#include "app/widgets/SetAlphaHitTest.h"

#include "engine/ui/graphic.h"

namespace sv::app {

void SetAlphaHitTest::start() {
  if (sv::ui::Image* img = get_component<sv::ui::Image>()) img->set_alpha_hit_test_minimum_threshold(alphaVal);
}

}  // namespace sv::app
