/*
 * Passes one clickable flag to every slider in the authored list and exposes that call as a
 * bindable handler.
 */
#include "app/workspace/ResizeContainer.h"

#include "engine/core/registry.h"
#include "engine/ui/widgets.h"

namespace sv::app {

void ResizeContainer::SetClickable(bool value) {
  // Unset entries are skipped.
  for (auto& s : sliders)
    if (s) s->set_interactable(value);
}

void ResizeContainer::reflect(sv::TypeBuilder<ResizeContainer>& t) {
  t.field("dontDestroyOnLoad", &ResizeContainer::dontDestroyOnLoad)
      .field("sliders", &ResizeContainer::sliders)
      .handler("SetClickable", &ResizeContainer::SetClickable);
}

}  // namespace sv::app
