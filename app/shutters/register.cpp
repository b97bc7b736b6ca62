/*
 * Puts this product line's components into the registry under the names given here, once the
 * workspace and animation types have been registered. Entries differ only in their options: some
 * are marked picturedClosed, one buildsModulesAtStart, and the rest keep the defaults. A local
 * flag lets several callers ask for the registration, with only the first call doing the work.
 */
#include "app/shutters/register.h"

#include "app/animation/register.h"
#include "app/shutters/ClothDeform.h"
#include "app/shutters/SetSize.h"
#include "app/shutters/SimpleModels.h"
#include "app/shutters/SlatShutter.h"
#include "app/shutters/SmallSizers.h"
#include "app/shutters/Szalagfuggony.h"
#include "app/workspace/register.h"
#include "app/common/model_component.h"
#include "engine/core/registry.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"

namespace sv::app {

void register_shutters_types() {
  static bool done = false;
  if (done) return;
  // Set before the nested registrations, so a call that comes back here while they run returns at
  // once. The flag has no lock: calls must come from one thread at a time.
  done = true;
  register_workspace_types();
  register_animation_types();
  register_model_component<Zsaluzia>("Zsaluzia", {.picturedClosed = true});
  register_model_component<Garazskapu>("Garazskapu", {.picturedClosed = true});
  register_model_component<Savrolo>("Savrolo", {.picturedClosed = true});
  register_model_component<BoundingTest>("BoundingTest", {.picturedClosed = true});
  register_model_component<Szalagfuggony>("Szalagfuggony");
  register_model_component<SetSize>("SetSize", {.buildsModulesAtStart = true});
  register_model_component<SetSizeBasic>("SetSizeBasic");
  register_model_component<SetWidth>("SetWidth");
  register_model_component<SetHeight>("SetHeight");
  register_model_component<OffsetHeight>("OffsetHeight");
  register_model_component<Basic>("Basic", {.picturedClosed = true});
  register_model_component<travenox>("travenox");
  register_model_component<TravenoxControll>("TravenoxControll");
  register_model_component<Roletta>("Roletta");
  register_model_component<Tervalinde>("Tervalinde");
  register_model_component<Test>("Test");
  register_model_component<ClothDeform>("ClothDeform");
}

}  // namespace sv::app
