/*
 * Registers the component types of the capture and gallery screens once per process, after the
 * interface types they depend on.
 */
#include "app/capture/register.h"

#include "app/capture/GalleryController.h"
#include "app/capture/PinchableScrollRect.h"
#include "app/capture/Screenshot.h"
#include "engine/core/registry.h"
#include "engine/ui/ui.h"

namespace sv::app {

void register_capture_types() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so a nested call returns at once.
  done = true;
  sv::register_ui_types();  // PinchableScrollRect takes ScrollRect's fields

  sv::register_component<Screenshot>("Screenshot");
  sv::register_component<ScreenshotUI>("ScreenshotUI");
  sv::register_component<GalleryController>("GalleryController");
  sv::register_component<PinchableScrollRect>("PinchableScrollRect");
}

}  // namespace sv::app
