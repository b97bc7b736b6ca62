/*
 * Sets the panel's visibility from the selected item's animation flag at each enable.
 */
#include "app/workspace/AnimationPanel.h"

#include "app/catalogue/records.h"
#include "app/workspace/ARController.h"
#include "engine/core/registry.h"
#include "engine/core/require.h"

namespace sv::app {

void AnimationPanel::on_enable() {
  ARController* c = ARController::Instance();
  const item* selected = c ? c->GetItem() : nullptr;
  // The null test comes first: without a controller or a selection the panel is hidden.
  sv::require(animPanel, "AnimationPanel.animPanel").set_active(selected && selected->animation);
}

void AnimationPanel::reflect(sv::TypeBuilder<AnimationPanel>& t) {
  t.field("animPanel", &AnimationPanel::animPanel);
}

}  // namespace sv::app
