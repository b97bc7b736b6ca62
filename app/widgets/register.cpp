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
#include "engine/core/registry.h"
#include "engine/ui/ui.h"

namespace sv::app {

void register_widgets_types() {
  static bool done = false;
  if (done) return;
  done = true;
  sv::register_ui_types();

  sv::register_type<Swiper>("Swiper")
      .field("scroll", &Swiper::scroll)
      .field("numPages", &Swiper::numPages)
      .field("actualPage", &Swiper::actualPage);

  sv::register_type<menuItemSize>("menuItemSize")
      .field("maxScale", &menuItemSize::maxScale)
      .field("minScale", &menuItemSize::minScale)
      .field("percent", &menuItemSize::percent)
      .field("maxDistance", &menuItemSize::maxDistance)
      .field("rect", &menuItemSize::rect);

  sv::register_type<SetLayoutSize>("SetLayoutSize").field("lineGameObject", &SetLayoutSize::lineGameObject);

  sv::register_type<DealyAndHide>("DealyAndHide")
      .field("time", &DealyAndHide::time)
      .field("onHide", &DealyAndHide::onHide);

  sv::register_type<DeactivateAfterTime>("DeactivateAfterTime");

  sv::register_type<OnEnableScript>("OnEnableScript").field("onEnable", &OnEnableScript::onEnable);
  sv::register_type<OnDisableScript>("OnDisableScript").field("onDisable", &OnDisableScript::onDisable);

  sv::register_type<SetAlphaHitTest>("SetAlphaHitTest").field("alphaVal", &SetAlphaHitTest::alphaVal);

  sv::register_type<AngleTest>("AngleTest").field("Target", &AngleTest::Target);

  sv::register_type<Ruler>("Ruler")
      .field("TargetDistance", &Ruler::TargetDistance)
      .field("pointRadius", &Ruler::pointRadius)
      .field("color", &Ruler::color)
      .field("start", &Ruler::start)
      .field("end", &Ruler::end)
      .field("preciseData", &Ruler::preciseData);
}

}  // namespace sv::app
