#include "app/animation/register.h"

#include "app/animation/BlendHelper.h"
#include "app/animation/BlendLimiters.h"
#include "app/animation/BlendLogicController.h"
#include "app/animation/OpenCloseAnimController.h"
#include "app/animation/TextilAnimation.h"
#include "app/workspace/register.h"
#include "engine/core/registry.h"

namespace sv::app {

void register_animation_types() {
  static bool done = false;
  if (done) return;
  done = true;
  register_workspace_types();
  sv::register_component<OpenCloseAnimController>("OpenCloseAnimController");
  sv::register_component<BlendLogicController>("BlendLogicController");
  sv::register_component<BlendHelper>("BlendHelper");
  sv::register_component<BlendLimiters>("BlendLimiters");
  sv::register_component<TextilAnimation>("TextilAnimation");
}

}  // namespace sv::app
