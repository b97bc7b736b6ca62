#include "app/awnings/register.h"

#include "app/animation/register.h"
#include "app/awnings/BasicNew.h"
#include "app/awnings/CaldoreviaController.h"
#include "app/awnings/FullCasetteController.h"
#include "app/awnings/ZsaluziaController.h"
#include "engine/core/registry.h"

namespace sv::app {

void register_awnings_types() {
  static bool done = false;
  if (done) return;
  done = true;
  register_animation_types();
  sv::register_component<ZsaluziaController>("ZsaluziaController");
  sv::register_component<BasicNew>("BasicNew");
  sv::register_component<FullCasetteController>("FullCasetteController");
  sv::register_component<CaldoreviaController>("CaldoreviaController");
}

}  // namespace sv::app
