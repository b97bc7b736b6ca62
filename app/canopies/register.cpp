/*
 * Registers the workspace types and then the canopy controller as a model component, on the first
 * call only.
 */
#include "app/canopies/register.h"

#include "app/canopies/CanopyController.h"
#include "app/common/model_component.h"
#include "app/workspace/register.h"

namespace sv::app {

void register_canopies_types() {
  static bool done = false;
  if (done) return;
  done = true;
  register_workspace_types();
  register_model_component<CanopyController>("CanopyController");
}

}  // namespace sv::app
