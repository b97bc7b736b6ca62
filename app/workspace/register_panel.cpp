#include "app/workspace/AlignmentTextHelper.h"
#include "app/workspace/AngleController.h"
#include "app/workspace/AnimationPanel.h"
#include "app/workspace/Click.h"
#include "app/workspace/DisableBounding.h"
#include "app/workspace/HideItem.h"
#include "app/workspace/ModifySize.h"
#include "app/workspace/MoveChecker.h"
#include "app/workspace/PlaneHit.h"
#include "app/workspace/ResizeContainer.h"
#include "app/workspace/RotateObject.h"
#include "app/workspace/SliderLimiter.h"
#include "app/workspace/register.h"
#include "engine/ar/session.h"
#include "engine/core/registry.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"

namespace sv::app {

namespace {

void register_placement() {
  sv::register_type<PlaneHit>("PlaneHit")
      .field("dontDestroyOnLoad", &PlaneHit::dontDestroyOnLoad)
      .field("offsetDatas", &PlaneHit::offsetDatas)
      .field("m_Content", &PlaneHit::m_Content)
      .field("m_PointCloud", &PlaneHit::m_PointCloud)
      .field("m_PlaneManager", &PlaneHit::m_PlaneManager)
      .field("m_RaycastManager", &PlaneHit::m_RaycastManager)
      // Its initial value is the screen's choice; the controller switches it afterwards.
      .field("moveEnabled", &PlaneHit::moveEnabled)
      // Run-time state, listed so that a dump shows it.
      .field("positioned", &PlaneHit::positioned)
      .field("alignement", &PlaneHit::alignement)
      .field("lastHorizontalPos", &PlaneHit::lastHorizontalPos)
      .handler("SetPositioned", &PlaneHit::SetPositioned)
      .handler("OnReset", &PlaneHit::OnReset)
      .handler("EnableMove", &PlaneHit::EnableMove)
      .handler("DisableMove", &PlaneHit::DisableMove);
  sv::register_type<RotateObject>("RotateObject")
      .handler("Activate", &RotateObject::Activate)
      .handler("Deactivate", &RotateObject::Deactivate);
  sv::register_type<Click>("Click").field("PointerDown", &Click::PointerDown).field("PointerUp", &Click::PointerUp);
  sv::register_type<MoveChecker>("MoveChecker")
      .field("sensitivity", &MoveChecker::sensitivity)
      .field("StartedMovingEvent", &MoveChecker::StartedMovingEvent)
      .field("StoppedMovingEvent", &MoveChecker::StoppedMovingEvent)
      .field("duration", &MoveChecker::duration);
  sv::register_type<HideItem>("HideItem").field("show", &HideItem::show);
  sv::register_type<DisableBounding>("DisableBounding");
}

void register_panel_widgets() {
  sv::register_type<AngleController>("AngleController")
      .field("dontDestroyOnLoad", &AngleController::dontDestroyOnLoad)
      .field("angleUI", &AngleController::angleUI)
      .handler("OnChanged", &AngleController::OnChanged)
      .handler("SelectAngle", &AngleController::SelectAngle);
  sv::register_type<SliderLimiter>("SliderLimiter")
      .field("dontDestroyOnLoad", &SliderLimiter::dontDestroyOnLoad)
      .field("HeightAmount", &SliderLimiter::HeightAmount)
      .field("modifies", &SliderLimiter::modifies)
      .handler("SetNewHeightMax", &SliderLimiter::SetNewHeightMax)
      .handler("SetText", &SliderLimiter::SetText);
  sv::register_type<ResizeContainer>("ResizeContainer")
      .field("dontDestroyOnLoad", &ResizeContainer::dontDestroyOnLoad)
      .field("sliders", &ResizeContainer::sliders)
      .handler("SetClickable", &ResizeContainer::SetClickable);
  sv::register_type<AlignmentTextHelper>("AlignmentTextHelper")
      .field("text", &AlignmentTextHelper::text)
      .field("verticalString", &AlignmentTextHelper::verticalString)
      .field("horizontalString", &AlignmentTextHelper::horizontalString);
  sv::register_type<AnimationPanel>("AnimationPanel").field("animPanel", &AnimationPanel::animPanel);
}

}  // namespace

void register_panel_types() {
  register_placement();
  register_panel_widgets();
}

}  // namespace sv::app
