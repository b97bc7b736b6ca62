/*
 * Removes a product's recorded event handlers and reports a missing open/close controller.
 */
#include "app/workspace/ProductSubscriptions.h"

#include "engine/core/log.h"

namespace sv::app {

void ProductSubscriptions::RemoveAll() {
  // Leaves entries_ empty before any removal runs.
  auto entries = std::move(entries_);
  entries_.clear();
  for (auto& e : entries) e.remove();
}

void ProductSubscriptions::MissingOpenClose() {
  sv::log_error("ARController.openCloseControll is not set: the product cannot open or close");
}

}  // namespace sv::app
