// GalleryController: opens a thumbnail's picture in the full-screen viewer and closes it.
// The viewer's zoom is left as it was, so a picture opened later starts at that zoom.
#pragma once
#include "engine/core/component.h"
#include "engine/ui/graphic.h"

namespace sv::app {

class GalleryController : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<GalleryController>& t);
  // Authored.
  sv::Ref<sv::Node> imgViewer;    // the viewer; hidden while no picture is open
  sv::Ref<sv::ui::Image> img;     // the viewer's image, inside the zoomable content

  // Bound to the thumbnails: shows the picture of `_img` (a thumbnail without one: nothing).
  void ShowImage(sv::ui::Image* _img);
  // Bound to the viewer's close control.
  void CloseImage();
};

}  // namespace sv::app
