// RalGroup: one row of RAL colour swatches (one group, such as all 7xxx greys) for the
// selected item and the controller's colour category. The row's node carries a toggle group
// that every swatch joins, so the picked swatch is the one marked.
#pragma once
#include "app/workspace/panel_hooks.h"
#include "engine/core/field.h"
#include "engine/core/registry.h"

namespace sv::app {

class RalGroup : public RalGroupHook {
 public:
  // Authored.
  int groupNum = 0;        // keys "RAL" + groupNum ... (1 shows RAL1000 to RAL1037)
  sv::TemplateRef prefab;  // swatch: a toggle, an image (its first) and a Click

  static void reflect(sv::TypeBuilder<RalGroup>& t);

  // Builds the row; a row refreshed before it first became active is built afresh, not twice.
  void start() override { Refresh(); }
  // One swatch for every table entry of this group offered in the current category, in
  // table order; a press hands the swatch's image to the controller's SetColor.
  void Create();
  // Destroys the row's swatches at once, then builds it again.
  void Refresh() override;
};

}  // namespace sv::app
