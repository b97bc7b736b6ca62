// DealyAndHide: every time the node is enabled, it deactivates itself `time` game seconds
// later and then calls onHide. Deactivated earlier, the countdown is dropped; the next
// enabling starts a fresh one.
#pragma once
#include "engine/core/component.h"
#include "engine/core/event_list.h"
#include "engine/time/routine.h"

namespace sv::app {

class DealyAndHide : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<DealyAndHide>& t);
  // Authored.
  float time = 0;
  sv::EventList onHide;

  void on_enable() override;

 private:
  sv::Routine Hide();
};

}  // namespace sv::app
