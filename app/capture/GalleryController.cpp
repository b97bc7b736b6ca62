#include "app/capture/GalleryController.h"

#include "engine/core/registry.h"

namespace sv::app {

void GalleryController::ShowImage(sv::ui::Image* _img) {
  if (!_img) return;
  if (sv::ui::Image* i = img.get()) i->set_sprite(_img->sprite);
  if (sv::Node* v = imgViewer.get()) v->set_active(true);
}

void GalleryController::CloseImage() {
  if (sv::ui::Image* i = img.get()) i->set_sprite(nullptr);
  if (sv::Node* v = imgViewer.get()) v->set_active(false);
}

void GalleryController::reflect(sv::TypeBuilder<GalleryController>& t) {
  t.field("imgViewer", &GalleryController::imgViewer)
      .field("img", &GalleryController::img)
      .handler("ShowImage", &GalleryController::ShowImage)
      .handler("CloseImage", &GalleryController::CloseImage);
}

}  // namespace sv::app
