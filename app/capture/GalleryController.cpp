#include "app/capture/GalleryController.h"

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

}  // namespace sv::app
