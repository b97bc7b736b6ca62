/*
 * Chooses between two authored strings by the selected item's alignment each time the component is
 * enabled; a selection made while it stays enabled does not change the text.
 */
#include "app/workspace/AlignmentTextHelper.h"

#include "app/catalogue/records.h"
#include "app/workspace/ARController.h"
#include "engine/core/registry.h"
#include "engine/core/require.h"
#include "engine/ui/graphic.h"

namespace sv::app {

void AlignmentTextHelper::on_enable() {
  // Without a selection the item counts as empty: not "vertical".
  ARController* c = ARController::Instance();
  const item* selected = c ? c->GetItem() : nullptr;
  // Exact, case-sensitive match: "Vertical" or an empty alignment gives the horizontal string.
  const bool wall = selected && selected->alignment == "vertical";
  sv::require(text, "AlignmentTextHelper.text").set_text(wall ? verticalString : horizontalString);
}

void AlignmentTextHelper::reflect(sv::TypeBuilder<AlignmentTextHelper>& t) {
  t.field("text", &AlignmentTextHelper::text)
      .field("verticalString", &AlignmentTextHelper::verticalString)
      .field("horizontalString", &AlignmentTextHelper::horizontalString);
}

}  // namespace sv::app
