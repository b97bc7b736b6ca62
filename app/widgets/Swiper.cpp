/*
 * Keeps one endless routine that waits, advances the page number with wrap-around and moves the
 * view there.
 */
#include "app/widgets/Swiper.h"

#include "engine/core/registry.h"
#include "engine/core/require.h"

namespace sv::app {

void Swiper::start() { Restart(); }
void Swiper::on_enable() { Restart(); }

void Swiper::Restart() {
  // Both start and on_enable come here; without this stop two routines would advance the same page
  // counter.
  turner_.stop();
  turner_ = sv::start_routine(*this, Turn());
}

sv::Routine Swiper::Turn() {
  for (;;) {
    co_await sv::wait_seconds(3);
    ++actualPage;
    // With numPages 3 the pages run 0, 1, 2, 0; with numPages 0 it stays at 0.
    if (actualPage >= numPages) actualPage = 0;
    sv::require(scroll, "Swiper.scroll").go_to_page(actualPage);
  }
}

void Swiper::reflect(sv::TypeBuilder<Swiper>& t) {
  t.field("scroll", &Swiper::scroll)
      .field("numPages", &Swiper::numPages)
      .field("actualPage", &Swiper::actualPage);
}

}  // namespace sv::app
