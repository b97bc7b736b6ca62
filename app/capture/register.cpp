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
  done = true;
  sv::register_ui_types();  // PinchableScrollRect takes ScrollRect's fields

  sv::register_type<Screenshot>("Screenshot")
      .field("fileName", &Screenshot::fileName)
      .field("subject", &Screenshot::subject)
      .field("text", &Screenshot::text)
      .handler("OnClickScreenCaptureButton", &Screenshot::OnClickScreenCaptureButton);

  sv::register_type<ScreenshotUI>("ScreenshotUI");

  sv::register_type<GalleryController>("GalleryController")
      .field("imgViewer", &GalleryController::imgViewer)
      .field("img", &GalleryController::img)
      .handler("ShowImage", &GalleryController::ShowImage)
      .handler("CloseImage", &GalleryController::CloseImage);

  sv::register_type<PinchableScrollRect>("PinchableScrollRect")
      .base<sv::ui::ScrollRect>()
      .field("_minZoom", &PinchableScrollRect::_minZoom)
      .field("_maxZoom", &PinchableScrollRect::_maxZoom)
      .field("_zoomLerpSpeed", &PinchableScrollRect::_zoomLerpSpeed)
      .field("_mouseWheelSensitivity", &PinchableScrollRect::_mouseWheelSensitivity)
      .field("centerPivot", &PinchableScrollRect::centerPivot)
      // Run-time state, listed so that a dump shows it.
      .field("_currentZoom", &PinchableScrollRect::_currentZoom)
      .field("_isPinching", &PinchableScrollRect::_isPinching)
      .field("_startPinchDist", &PinchableScrollRect::_startPinchDist)
      .field("_startPinchZoom", &PinchableScrollRect::_startPinchZoom)
      .field("_startPinchCenterPosition", &PinchableScrollRect::_startPinchCenterPosition)
      .field("_startPinchScreenPosition", &PinchableScrollRect::_startPinchScreenPosition)
      .field("blockPan", &PinchableScrollRect::blockPan)
      .field("startPivot", &PinchableScrollRect::startPivot);
}

}  // namespace sv::app
