#include "app/workspace/ResizeContainer.h"

#include "engine/ui/widgets.h"

void ResizeContainer::SetClickable(bool value) {
  for (auto& s : sliders)
    if (s) s->set_interactable(value);
}
