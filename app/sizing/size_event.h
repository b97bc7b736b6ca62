// SizeEvent: what the workspace's raw size events carry to a product, so that a product
// sizes itself from the event alone: the raw slider position, the selected item's limits
// (and so the centimetres) and the metres a full height slider adds to the model.
//
//   void Awning::OnWidth(const SizeEvent& e) {
//     limits_ = e.limits;
//     Stretch(e.raw, e.cm_width());
//     e.after([this, limit] { OfferArmLengths(limit); });  // runs once every width handler has run
//   }
//
// A product that changes another slider (its range, its value) queues that change with
// `after` instead of making it inside its handler: the change raises the other slider's
// events, which would otherwise enter this product (and every other listener) again before
// its own handler had finished. The raiser runs the queue once its raise is over; an event
// made by hand (a product's own float handler) has no queue and runs the change at once.
#pragma once
#include <functional>
#include <vector>

#include "app/sizing/centimetres.h"

namespace sv::app {

// The changes queued during one raise, in order. Main thread only.
class SizeChanges {
 public:
  void push(std::function<void()> change) { queue_.push_back(std::move(change)); }
  // Runs the queue, and what the queued changes queue in turn, until it is empty. A run
  // started from inside a queued change returns at once: the outer run goes on with it.
  void run();
  bool empty() const { return queue_.empty(); }

 private:
  std::vector<std::function<void()>> queue_;
  bool running_ = false;
};

struct SizeEvent {
  float raw = 0;
  ItemLimits limits;
  float fullHeightMetres = 0;  // what a full height slider adds to the model's own height
  SizeChanges* later = nullptr;

  float cm_width() const { return RawToCentimetres(raw, limits.width); }
  float cm_height() const { return RawToCentimetres(raw, limits.height); }
  // A listener that needs only the position takes a float.
  operator float() const { return raw; }
  void after(std::function<void()> change) const {
    if (later) later->push(std::move(change));
    else change();
  }
};

}  // namespace sv::app
