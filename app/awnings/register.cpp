#include "app/awnings/register.h"

#include "app/animation/register.h"
#include "app/awnings/ZsaluziaController.h"
#include "engine/core/registry.h"

namespace sv::app {

void register_awnings_types() {
  static bool done = false;
  if (done) return;
  done = true;
  register_animation_types();
  sv::register_component<ZsaluziaController>("ZsaluziaController");
}

}  // namespace sv::app
