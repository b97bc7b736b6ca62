// Swiper: turns a paged view to its next page every 3 seconds of game time, back to the
// first after the last. The page shown last survives disabling, so turning resumes there.
#pragma once
#include "engine/core/component.h"
#include "engine/time/routine.h"
#include "engine/ui/scroll.h"

namespace sv::app {

class Swiper : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<Swiper>& t);
  // Authored.
  sv::Ref<sv::ui::PagedScrollView> scroll;
  int numPages = 0;
  // Run-time state.
  int actualPage = 0;

  void start() override;
  void on_enable() override;

 private:
  // Stops the running page turner and starts a new one: one runs at a time.
  void Restart();
  sv::Routine Turn();
  sv::RoutineHandle turner_;
};

}  // namespace sv::app
