// RALSelector: the control that opens one RAL row. It shows itself only when its row has
// something to offer for the selected item in the current colour category, or when the
// slot's list offers every colour ("all").
#pragma once
#include "app/workspace/panel_hooks.h"
#include "engine/core/registry.h"

namespace sv::app {

class RALSelector : public RALSelectorHook {
 public:
  int groupNum = 0;  // authored: the RAL group this control stands for

  static void reflect(sv::TypeBuilder<RALSelector>& t);

  void start() override { Check(); }
  void Check() override;
};

}  // namespace sv::app
