#include "app/workspace/ResizeContainer.h"

#include "engine/ui/widgets.h"

namespace sv::app {

void ResizeContainer::SetClickable(bool value) {
  for (auto& s : sliders)
    if (s) s->set_interactable(value);
}

}  // namespace sv::app
