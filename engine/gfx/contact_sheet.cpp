/*
 * Lays pictures out in a grid on one light sheet, each scaled to fit a common box with its caption
 * below. make_contact_sheet opens FreeType and the font before it allocates the sheet, then draws
 * tile by tile into that one image: grey box, scaled picture, caption lines. fill and draw_caption
 * clip what they draw, while the picture copy relies on the fitted size staying inside the box.
 */
#include "engine/gfx/contact_sheet.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

#include "engine/gfx/font.h"

namespace sv {
namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The face goes before the library, because FT_Done_FreeType also destroys the faces it still
// owns. The null checks cover returns taken before either was opened.
struct FreeType {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  ~FreeType() {
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
};

// Clips to the image, so x0 = -5 with w = 20 fills columns 0 to 14.
void fill(Image& img, int x0, int y0, int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  for (int y = std::max(0, y0); y < std::min(img.height, y0 + h); ++y)
    for (int x = std::max(0, x0); x < std::min(img.width, x0 + w); ++x) {
      std::uint8_t* p = img.at(x, y);
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
}

// Dark text of one line centred in the box [x0, x0 + w) on the baseline; cut at the box's edges.
void draw_caption(Image& img, FT_Face face, const std::string& text, int x0, int baseline, int w) {
  const auto cps = gfx_detail::decode_utf8(text);
  // A first pass only measures. Advances are in 1/64 pixel, so >> 6 turns 704 into 11. Characters
  // that fail to load add nothing here and are skipped below too.
  int width = 0;
  for (char32_t cp : cps)
    if (FT_Load_Char(face, cp, FT_LOAD_DEFAULT) == 0) width += static_cast<int>(face->glyph->advance.x >> 6);
  // A line wider than the box starts at its left edge, so the beginning stays readable and the end
  // is cut.
  int pen = x0 + std::max(0, (w - width) / 2);
  for (char32_t cp : cps) {
    if (FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    for (unsigned row = 0; row < bm.rows; ++row)
      for (unsigned col = 0; col < bm.width; ++col) {
        const int x = pen + g->bitmap_left + static_cast<int>(col);
        // bitmap_top counts upwards from the baseline while y grows downwards: baseline 100 and
        // top 16 put the first row at 84.
        const int y = baseline - g->bitmap_top + static_cast<int>(row);
        if (x < x0 || x >= x0 + w || y < 0 || y >= img.height) continue;
        const float a = bm.buffer[row * bm.pitch + col] / 255.0f;
        std::uint8_t* p = img.at(x, y);
        // Blends towards grey level 30 by glyph coverage: 244 at half coverage becomes 137. Alpha
        // is left as it was.
        for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::lround(p[c] * (1 - a) + 30 * a));
      }
    pen += static_cast<int>(g->advance.x >> 6);
  }
}

}  // namespace

Image scale_image(const Image& src, int w, int h) {
  Image out(std::max(w, 0), std::max(h, 0));
  if (src.empty() || out.empty()) return out;
  for (int y = 0; y < out.height; ++y) {
    // Shrinking 10 rows to 4, output row 1 averages source rows 2 to 4. When enlarging, the range
    // could be empty, so it is widened to one row and source pixels repeat.
    const int sy0 = y * src.height / out.height, sy1 = std::max(sy0 + 1, (y + 1) * src.height / out.height);
    for (int x = 0; x < out.width; ++x) {
      const int sx0 = x * src.width / out.width, sx1 = std::max(sx0 + 1, (x + 1) * src.width / out.width);
      unsigned sum[4] = {0, 0, 0, 0};
      unsigned n = 0;
      for (int sy = sy0; sy < sy1 && sy < src.height; ++sy)
        for (int sx = sx0; sx < sx1 && sx < src.width; ++sx, ++n) {
          const std::uint8_t* p = src.at(sx, sy);
          for (int c = 0; c < 4; ++c) sum[c] += p[c];
        }
      std::uint8_t* q = out.at(x, y);
      for (int c = 0; c < 4; ++c) q[c] = static_cast<std::uint8_t>(n ? sum[c] / n : 0);
    }
  }
  return out;
}

Result<Image> make_contact_sheet(const std::vector<ContactTile>& tiles, const ContactSheetOptions& o) {
  if (tiles.empty()) return make_error(ErrorKind::invalid, "contact sheet: no pictures");
  FreeType ft;
  if (FT_Init_FreeType(&ft.lib) != 0) return make_error(ErrorKind::io, "contact sheet: FreeType did not start");
  if (FT_New_Face(ft.lib, kFont, 0, &ft.face) != 0)
    return make_error(ErrorKind::io, std::string("contact sheet: cannot read the font ") + kFont);
  FT_Set_Pixel_Sizes(ft.face, 0, static_cast<FT_UInt>(o.pixel_size));

  // Never more columns than tiles, so a short list makes a narrower sheet; at least 1 keeps the
  // divisions below valid.
  const int columns = std::max(1, std::min<int>(o.columns, static_cast<int>(tiles.size())));
  // Rounds up: 7 tiles in 3 columns need 3 rows.
  const int rows = (static_cast<int>(tiles.size()) + columns - 1) / columns;
  const Image& first = tiles.front().picture;
  const int box_w = o.tile_width;
  // A 1920x1080 first picture in a 480 wide box gives a height of 270. Later pictures of another
  // shape are centred on the grey box.
  const int box_h = first.empty() ? box_w * 9 / 16 : std::max(1, box_w * first.height / first.width);
  // Each cell includes the margin to its right and below; the extra margin in the sheet's size
  // supplies the left and top edges.
  const int cell_w = box_w + o.margin, cell_h = box_h + o.caption_height + o.margin;
  Image sheet(columns * cell_w + o.margin, rows * cell_h + o.margin);
  fill(sheet, 0, 0, sheet.width, sheet.height, 244, 244, 240);
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const int x0 = o.margin + static_cast<int>(i % columns) * cell_w;
    const int y0 = o.margin + static_cast<int>(i / columns) * cell_h;
    fill(sheet, x0, y0, box_w, box_h, 200, 200, 200);
    const Image& pic = tiles[i].picture;
    if (!pic.empty()) {
      // The smaller ratio makes both sides fit: 300x600 in a 480x270 box scales by 0.45 to
      // 135x270.
      const double s = std::min(static_cast<double>(box_w) / pic.width, static_cast<double>(box_h) / pic.height);
      const int w = std::max(1, static_cast<int>(pic.width * s)), h = std::max(1, static_cast<int>(pic.height * s));
      const Image scaled = scale_image(pic, w, h);
      const int ox = x0 + (box_w - w) / 2, oy = y0 + (box_h - h) / 2;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          std::uint8_t* q = sheet.at(ox + x, oy + y);
          const std::uint8_t* p = scaled.at(x, y);
          q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = 255;
        }
    }
    // One line a "\n"-separated part, from the top of the caption strip.
    int baseline = y0 + box_h + o.pixel_size + 2;
    std::string rest = tiles[i].caption;
    // An empty part between two newlines still moves the baseline down, while a single trailing
    // newline adds no line.
    for (std::size_t nl; !rest.empty(); baseline += o.pixel_size + 3) {
      nl = rest.find('\n');
      draw_caption(sheet, ft.face, rest.substr(0, nl), x0, baseline, box_w);
      rest = nl == std::string::npos ? std::string() : rest.substr(nl + 1);
    }
  }
  return sheet;
}

}  // namespace sv
