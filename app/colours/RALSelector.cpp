/*
 * Decides whether a RAL row's control is visible, by looking for one table colour that the
 * selected item offers in the current category. The answer lives only in the node's active flag,
 * so Check has to run again whenever the item or the category changes.
 */
#include "app/colours/RALSelector.h"

#include <algorithm>

#include "app/colours/RAL.h"
#include "app/catalogue/records.h"
#include "app/workspace/ARController.h"
#include "engine/core/node.h"

namespace sv::app {

void RALSelector::reflect(sv::TypeBuilder<RALSelector>& t) {
  t.field("groupNum", &RALSelector::groupNum).handler("Check", &RALSelector::Check);
}

void RALSelector::Check() {
  // Hidden is the starting point, so each early return below (no controller, no item, a category
  // other than 1 or 2) leaves the control hidden.
  node().set_active(false);
  ARController* controller = ARController::Instance();
  const item* it = controller ? controller->GetItem() : nullptr;
  if (!it) return;
  const int category = controller->GetColorCategory();
  const std::vector<std::string>* list = category == 1 ? &it->frameColors
                                         : category == 2 ? &it->innerColors
                                                         : nullptr;
  if (!list) return;
  const bool all = RalOffersAll(*it, category);
  const std::string prefix = RalGroupPrefix(groupNum);
  for (const RalEntry& e : RAL::rals()) {
    // With "all" the first table entry already matches, whatever groupNum is.
    if (all || (e.key.starts_with(prefix) && std::find(list->begin(), list->end(), e.key) != list->end())) {
      node().set_active(true);
      return;
    }
  }
}

}  // namespace sv::app
