/*
 * Registers the four awning controllers as model components, after the animation types, on the
 * first call only.
 */
#include "app/awnings/register.h"

#include "app/animation/register.h"
#include "app/awnings/BasicNew.h"
#include "app/awnings/CaldoreviaController.h"
#include "app/awnings/FullCasetteController.h"
#include "app/awnings/ZsaluziaController.h"
#include "app/common/model_component.h"
#include "engine/core/registry.h"

namespace sv::app {

void register_awnings_types() {
  static bool done = false;
  if (done) return;
  // Set before the registrations run, so a nested call on the way returns at once instead of
  // registering a type twice.
  done = true;
  register_animation_types();
  register_model_component<ZsaluziaController>("ZsaluziaController",
                                               {.buildsModulesAtStart = true, .picturedClosed = true});
  register_model_component<BasicNew>("BasicNew");
  register_model_component<FullCasetteController>("FullCasetteController");
  register_model_component<CaldoreviaController>("CaldoreviaController", {.buildsModulesAtStart = true});
}

}  // namespace sv::app
