#include "app/workspace/AlignmentTextHelper.h"

#include "app/workspace/ARController.h"
#include "engine/ui/graphic.h"

namespace sv::app {

void AlignmentTextHelper::on_enable() {
  // Without a selection the item counts as empty: not "vertical".
  ARController* c = ARController::Instance();
  const item* selected = c ? c->GetItem() : nullptr;
  const bool wall = selected && selected->alignment == "vertical";
  if (text) text->set_text(wall ? verticalString : horizontalString);
}

}  // namespace sv::app
