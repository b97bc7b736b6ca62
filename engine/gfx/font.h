// Private to engine/gfx: text through FreeType. Glyphs are rendered once per face and pixel
// size into one shared 8-bit atlas texture; layout breaks lines at "\n" and wraps words to the
// label's width.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.h"
#include "engine/gfx/gl.h"

namespace sv::gfx_detail {

struct GlyphQuad {
  Vec2 min{0}, max{0};          // target pixels, y up
  Vec2 uv_min{0}, uv_max{0};    // atlas coordinates (uv_min at the quad's top-left)
};

struct TextBlock {
  std::string_view text;        // UTF-8
  std::string_view font;        // face name or path; empty: the default face
  int pixel_size = 14;
  Vec2 origin{0};               // bottom-left of the label rectangle, target pixels
  Vec2 size{0};                 // its size; a width <= 0 does not wrap
  int horizontal = 0;           // 0 left, 1 centre, 2 right
  int vertical = 0;             // 0 top, 1 middle, 2 bottom
  float line_spacing = 1;
};

class TextRenderer {
 public:
  TextRenderer(const gl::Functions& gl, std::string default_font_path);
  ~TextRenderer();
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

  // Glyph quads for a block. Returns false when the atlas filled up before every glyph fitted:
  // the caller draws what it has batched, calls reset_atlas() and lays the block out again.
  bool layout(const TextBlock& block, std::vector<GlyphQuad>& out);
  void reset_atlas();
  GLuint atlas() const { return atlas_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  GLuint atlas_ = 0;
};

// UTF-8 to code points; malformed bytes become U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view text);

}  // namespace sv::gfx_detail
