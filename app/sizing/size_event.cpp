#include "app/sizing/size_event.h"

#include "engine/core/require.h"

namespace sv::app {

void SizeChanges::run() {
  if (running_) return;
  running_ = true;
  struct Done {
    SizeChanges& q;
    ~Done() {
      q.queue_.clear();
      q.running_ = false;
    }
  } done{*this};
  for (std::size_t i = 0; i < queue_.size(); ++i) {
    auto change = std::move(queue_[i]);  // a change may push more: they run in this loop
    try {
      if (change) change();
    } catch (const sv::NullReference&) {
      // reported where it was thrown; the changes after it still run, as a raise's handlers do
    }
  }
}

}  // namespace sv::app
