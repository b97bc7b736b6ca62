/*
 * Registers the animation components under their class names, once per program run, with the
 * workspace types ahead of them.
 */
#include "app/animation/register.h"

#include "app/animation/BlendHelper.h"
#include "app/animation/BlendLimiters.h"
#include "app/animation/BlendLogicController.h"
#include "app/animation/OpenCloseAnimController.h"
#include "app/animation/TextilAnimation.h"
#include "app/workspace/register.h"
#include "app/common/model_component.h"
#include "engine/core/registry.h"

namespace sv::app {

void register_animation_types() {
  static bool done = false;
  if (done) return;
  // Set before the registrations, so a call that comes back here while they run returns at once
  // instead of registering the types twice.
  done = true;
  register_workspace_types();
  register_model_component<OpenCloseAnimController>("OpenCloseAnimController");
  register_model_component<BlendLogicController>("BlendLogicController");
  register_model_component<BlendHelper>("BlendHelper");
  register_model_component<BlendLimiters>("BlendLimiters");
  register_model_component<TextilAnimation>("TextilAnimation");
}

}  // namespace sv::app
