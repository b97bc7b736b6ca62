/*
 * Puts a thumbnail's sprite into one shared viewer image and switches the viewer node on, and
 * undoes both on closing; both authored references go through sv::require with their field names.
 */
#include "app/capture/GalleryController.h"

#include "engine/core/registry.h"
#include "engine/core/require.h"

namespace sv::app {

void GalleryController::ShowImage(sv::ui::Image* _img) {
  // Tested before anything is touched, so a null thumbnail leaves an open picture as it is.
  if (!_img) return;
  sv::require(img, "GalleryController.img").set_sprite(_img->sprite);
  sv::require(imgViewer, "GalleryController.imgViewer").set_active(true);
}

void GalleryController::CloseImage() {
  sv::require(img, "GalleryController.img").set_sprite(nullptr);
  sv::require(imgViewer, "GalleryController.imgViewer").set_active(false);
}

void GalleryController::reflect(sv::TypeBuilder<GalleryController>& t) {
  t.field("imgViewer", &GalleryController::imgViewer)
      .field("img", &GalleryController::img)
      .handler("ShowImage", &GalleryController::ShowImage)
      .handler("CloseImage", &GalleryController::CloseImage);
}

}  // namespace sv::app
