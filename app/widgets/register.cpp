/*
 * Registers the small interface components by name, after the interface types. Only the first call
 * does the work; later ones return at the flag.
 */
#include "app/widgets/register.h"

#include "app/widgets/AngleTest.h"
#include "app/widgets/DealyAndHide.h"
#include "app/widgets/DeactivateAfterTime.h"
#include "app/widgets/OnEnableScript.h"
#include "app/widgets/Ruler.h"
#include "app/widgets/SetAlphaHitTest.h"
#include "app/widgets/SetLayoutSize.h"
#include "app/widgets/Swiper.h"
#include "app/widgets/menuItemSize.h"
#include "app/common/model_component.h"
#include "engine/core/registry.h"
#include "engine/ui/ui.h"

namespace sv::app {

void register_widgets_types() {
  static bool done = false;
  if (done) return;
  // Raised before any registration, so a nested call finds the work already taken.
  done = true;
  sv::register_ui_types();

  sv::register_component<Swiper>("Swiper");
  sv::register_component<menuItemSize>("menuItemSize");
  sv::register_component<SetLayoutSize>("SetLayoutSize");
  sv::register_component<DealyAndHide>("DealyAndHide");
  // The one type here that goes through register_model_component, as the shutter components do;
  // the others are registered as plain components.
  register_model_component<DeactivateAfterTime>("DeactivateAfterTime");
  sv::register_component<OnEnableScript>("OnEnableScript");
  sv::register_component<OnDisableScript>("OnDisableScript");
  sv::register_component<SetAlphaHitTest>("SetAlphaHitTest");
  sv::register_component<AngleTest>("AngleTest");
  sv::register_component<Ruler>("Ruler");
}

}  // namespace sv::app
