/*
 * Registers the placement components and the control-panel widgets, in two private groups run by
 * one public function. Each type is paired with a string literal, so renaming a class leaves its
 * registered name as it was.
 */
#include "app/workspace/AlignmentTextHelper.h"
#include "app/workspace/AngleController.h"
#include "app/workspace/AnimationPanel.h"
#include "app/workspace/StepButtons.h"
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
#include "app/common/model_component.h"
#include "engine/core/registry.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"

namespace sv::app {

namespace {

void register_placement() {
  sv::register_component<PlaneHit>("PlaneHit");
  sv::register_component<RotateObject>("RotateObject");
  sv::register_component<Click>("Click");
  sv::register_component<MoveChecker>("MoveChecker");
  sv::register_component<HideItem>("HideItem");
  // Goes through register_model_component, unlike the rest of this group; SimpleSizedProduct is
  // registered the same way in register_workspace_types.
  register_model_component<DisableBounding>("DisableBounding");
}

void register_panel_widgets() {
  sv::register_component<AngleController>("AngleController");
  sv::register_component<SliderLimiter>("SliderLimiter");
  sv::register_component<ResizeContainer>("ResizeContainer");
  sv::register_component<AlignmentTextHelper>("AlignmentTextHelper");
  sv::register_component<AnimationPanel>("AnimationPanel");
  sv::register_component<StepButtons>("StepButtons");
}

}  // namespace

// Has no run-once guard of its own: the flag in register_workspace_types keeps it to a single run,
// and a direct call would repeat all the registrations.
void register_panel_types() {
  register_placement();
  register_panel_widgets();
}

}  // namespace sv::app
