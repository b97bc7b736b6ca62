/*
 * Checks the controller every frame and shows the button node while OnUpClicked has subscribers;
 * without a controller the node is hidden.
 */
#include "app/workspace/StepButtons.h"

#include "app/workspace/ARController.h"
#include "engine/core/registry.h"
#include "engine/core/require.h"

namespace sv::app {

void StepButtons::update() {
  const ARController* c = ARController::Instance();
  const bool wanted = c && !c->OnUpClicked.empty();
  sv::Node& panel = sv::require(buttons, "StepButtons.buttons");
  // Switches only on a change.
  if (panel.active_self() != wanted) panel.set_active(wanted);
}

void StepButtons::reflect(sv::TypeBuilder<StepButtons>& t) { t.field("buttons", &StepButtons::buttons); }

}  // namespace sv::app
