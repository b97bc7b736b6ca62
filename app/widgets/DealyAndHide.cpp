#include "app/widgets/DealyAndHide.h"

#include "engine/core/registry.h"

namespace sv::app {

void DealyAndHide::on_enable() { sv::start_routine(*this, Hide()); }

sv::Routine DealyAndHide::Hide() {
  co_await sv::wait_seconds(time);
  // Deactivating stops this routine once it next suspends; it does not, so onHide still runs.
  node().set_active(false);
  onHide.invoke();
}

void DealyAndHide::reflect(sv::TypeBuilder<DealyAndHide>& t) {
  t.field("time", &DealyAndHide::time)
      .field("onHide", &DealyAndHide::onHide);
}

}  // namespace sv::app
