#include "app/shutters/register.h"

#include "app/animation/register.h"
#include "app/shutters/ClothDeform.h"
#include "app/shutters/SetSize.h"
#include "app/shutters/SimpleModels.h"
#include "app/shutters/SlatShutter.h"
#include "app/shutters/SmallSizers.h"
#include "app/shutters/Szalagfuggony.h"
#include "app/workspace/register.h"
#include "engine/core/registry.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"

namespace sv::app {

void register_shutters_types() {
  static bool done = false;
  if (done) return;
  done = true;
  register_workspace_types();
  register_animation_types();
  sv::register_component<Zsaluzia>("Zsaluzia");
  sv::register_component<Garazskapu>("Garazskapu");
  sv::register_component<Savrolo>("Savrolo");
  sv::register_component<BoundingTest>("BoundingTest");
  sv::register_component<Szalagfuggony>("Szalagfuggony");
  sv::register_component<SetSize>("SetSize");
  sv::register_component<SetSizeBasic>("SetSizeBasic");
  sv::register_component<SetWidth>("SetWidth");
  sv::register_component<SetHeight>("SetHeight");
  sv::register_component<OffsetHeight>("OffsetHeight");
  sv::register_component<Basic>("Basic");
  sv::register_component<travenox>("travenox");
  sv::register_component<TravenoxControll>("TravenoxControll");
  sv::register_component<Roletta>("Roletta");
  sv::register_component<Tervalinde>("Tervalinde");
  sv::register_component<Test>("Test");
  sv::register_component<ClothDeform>("ClothDeform");
}

}  // namespace sv::app
