/*
 * Hands the authored threshold to the node's image once, at start; a node without an image is left
 * alone.
 */
#include "app/widgets/SetAlphaHitTest.h"

#include "engine/core/registry.h"
#include "engine/ui/graphic.h"

namespace sv::app {

void SetAlphaHitTest::start() {
  if (sv::ui::Image* img = get_component<sv::ui::Image>()) img->set_alpha_hit_test_minimum_threshold(alphaVal);
}

void SetAlphaHitTest::reflect(sv::TypeBuilder<SetAlphaHitTest>& t) {
  t.field("alphaVal", &SetAlphaHitTest::alphaVal);
}

}  // namespace sv::app
