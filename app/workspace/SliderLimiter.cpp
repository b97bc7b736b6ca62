#include "app/workspace/SliderLimiter.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/workspace/ModifySize.h"
#include "engine/core/registry.h"
#include "engine/time/clock.h"
#include "engine/ui/graphic.h"

namespace sv::app {

void SliderLimiter::SetNewHeightMax(float number) {
  time = 0;
  for (auto& m : modifies)
    if (m) m->height = number;
  RepeatHeight();
  shouldUpdate = true;
  changeFrame_ = sv::clock().frame_count();
}

void SliderLimiter::SetText(float number) {
  // Shortest text that reads back as the same float: 250 -> "250", 2.5 -> "2.5". Written
  // out here: the browser build's library gives "3.5e+02" for 350 through to_chars.
  char buf[32];
  for (int decimals = 0; decimals <= 9; ++decimals) {
    std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(number));
    if (std::strtof(buf, nullptr) == number) break;
  }
  if (HeightAmount) HeightAmount->set_text(std::string(buf) + " cm");
}

void SliderLimiter::update() {
  // A change made earlier in this frame (a slider callback, an update before this one)
  // is repeated on the next frame, whatever the update order.
  if (!shouldUpdate || sv::clock().frame_count() == changeFrame_) return;
  time += sv::clock().delta_time();
  if (time < 1) {
    time = 0;
    shouldUpdate = false;
    RepeatHeight();
  }
}

void SliderLimiter::RepeatHeight() {
  if (ModifySize* own = get_component<ModifySize>()) own->SetHeight();
}

void SliderLimiter::reflect(sv::TypeBuilder<SliderLimiter>& t) {
  t.field("dontDestroyOnLoad", &SliderLimiter::dontDestroyOnLoad)
      .field("HeightAmount", &SliderLimiter::HeightAmount)
      .field("modifies", &SliderLimiter::modifies)
      .handler("SetNewHeightMax", &SliderLimiter::SetNewHeightMax)
      .handler("SetText", &SliderLimiter::SetText);
}

}  // namespace sv::app
