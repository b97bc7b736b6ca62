// Pictures laid out as one labelled sheet: each tile is a picture scaled to fit (its
// proportions kept) above its caption, in rows of `columns`. Captions are drawn with the
// default face through FreeType on the CPU, so no drawing context is needed.
//
//   auto sheet = sv::make_contact_sheet({{"Venetian blind", img}}, {.columns = 3});
#pragma once
#include <string>
#include <vector>

#include "engine/core/result.h"
#include "engine/render/image.h"

namespace sv {

struct ContactTile {
  std::string caption;  // UTF-8; "\n" starts another line
  Image picture;
};

struct ContactSheetOptions {
  int columns = 3;
  int tile_width = 480;   // the picture's box; its height follows the first picture's shape
  int caption_height = 40;
  int margin = 12;
  int pixel_size = 22;
};

// Fails when there are no tiles or the font cannot be read.
Result<Image> make_contact_sheet(const std::vector<ContactTile>& tiles, const ContactSheetOptions& options = {});
// `src` scaled to w x h by box filtering (each output pixel averages the source pixels it covers).
Image scale_image(const Image& src, int w, int h);

}  // namespace sv
