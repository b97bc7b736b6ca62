// FreeType lives here.
#include "engine/gfx/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "engine/core/log.h"

namespace sv::gfx_detail {
namespace {

constexpr int kAtlasSize = 1024;
constexpr int kPadding = 1;  // empty texels between glyphs, so filtering never bleeds
constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kFontDir = "/usr/share/fonts/truetype/dejavu/";

struct Glyph {
  int x = 0, y = 0, w = 0, h = 0;  // atlas texels (y from the top row)
  int left = 0, top = 0;           // bitmap offset from the pen: right, up
  float advance = 0;               // pixels
  FT_UInt index = 0;
};

// Packs face, size and code point into separate bit ranges: the face from bit 52, twelve bits of
// pixel size from bit 40, the code point below. Face 1 at 14 px with U+0041 gives
// 0x00100E0000000041. Sizes above 4095 would wrap and collide, which the clamp to 1000 in layout()
// rules out.
std::uint64_t glyph_key(int face, int px, char32_t cp) {
  return (static_cast<std::uint64_t>(face) << 52) | (static_cast<std::uint64_t>(px & 0xfff) << 40) |
         static_cast<std::uint64_t>(cp);
}

}  // namespace

std::vector<char32_t> decode_utf8(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or an
    // impossible lead. E2 82 AC has length 3 and builds 0x2, 0x82, then 0x20AC.
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
    // A sequence cut off by the end of the input fails here, before the loop could read past it.
    bool ok = len > 0 && i + len <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c >> 6) != 2) ok = false;
      cp = (cp << 6) | (c & 0x3f);
    }
    // Overlong forms, surrogates and values past Unicode are malformed too.
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))) ok = false;
    if (!ok) {
      out.push_back(0xfffd);
      // Only one byte is skipped, so decoding picks up again at the next possible lead byte. The
      // overlong pair C0 80 therefore yields two U+FFFD, not one.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

// The glyph map, the shelf position and the texture's contents describe the same atlas and must
// change together. A Face index is a position in `faces`, which only grows, so indices stay valid
// and can be part of glyph keys.
struct TextRenderer::Impl {
  const gl::Functions& gl;
  GLuint atlas = 0;
  FT_Library library = nullptr;
  struct Face {
    FT_Face face = nullptr;
    int pixel_size = 0;
  };
  std::vector<Face> faces;
  std::map<std::string, int, std::less<>> face_by_name;  // -1: could not be loaded
  std::string default_path;
  int default_face = -2;  // -2: not tried yet, -1: unavailable
  std::unordered_map<std::uint64_t, Glyph> glyphs;
  // The atlas fills in rows: shelf_x and shelf_y are the top-left texel of the next free slot,
  // shelf_h the tallest glyph so far in the current row.
  int shelf_x = kPadding, shelf_y = kPadding, shelf_h = 0;
  std::unordered_set<std::string> warned;

  explicit Impl(const gl::Functions& g) : gl(g) {}
  ~Impl() {
    // Faces belong to the library, so they are released before it is.
    for (Face& f : faces) FT_Done_Face(f.face);
    if (library) FT_Done_FreeType(library);
  }

  void warn_once(const std::string& text) {
    if (warned.insert(text).second) log_warning(text);
  }

  int open(const std::string& path) {
    // FreeType starts with the first font opened. After a failure the pointer is null again, so a
    // later call makes a new attempt, while the warning appears once.
    if (!library && FT_Init_FreeType(&library) != 0) {
      library = nullptr;
      warn_once("gfx: FreeType could not start; text is not drawn");
      return -1;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0) return -1;
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    // Size 0 means no size set yet; layout() asks for at least 1, so the first use_size() always
    // sets one.
    faces.push_back({face, 0});
    return static_cast<int>(faces.size()) - 1;
  }

  // The outcome is kept even when it is a failure, so the default file is tried once per renderer.
  int default_index() {
    if (default_face == -2) {
      default_face = open(default_path);
      if (default_face < 0) warn_once("gfx: font " + default_path + " could not be loaded; text is not drawn");
    }
    return default_face;
  }

  // A face by path or by DejaVu file name ("DejaVuSans-Bold"); the default face otherwise.
  int find_face(std::string_view name) {
    if (name.empty()) return default_index();
    auto it = face_by_name.find(name);
    if (it == face_by_name.end()) {
      std::string key(name);
      int idx = -1;
      std::error_code ec;
      // An existing file of that exact name wins over the font directory. A miss in both is stored
      // as -1, so later blocks with the same name go to the default face without touching the
      // disk.
      if (std::filesystem::is_regular_file(key, ec)) idx = open(key);
      if (idx < 0) {
        std::string candidate = std::string(kFontDir) + key + ".ttf";
        if (std::filesystem::is_regular_file(candidate, ec)) idx = open(candidate);
      }
      it = face_by_name.emplace(key, idx).first;
    }
    return it->second >= 0 ? it->second : default_index();
  }

  // Invalidates every Glyph pointer handed out and every quad already laid out, so those quads
  // must be drawn first. Opened faces stay open. The texture is filled with zeros so that the
  // padding between glyphs is blank.
  void reset() {
    glyphs.clear();
    shelf_x = kPadding, shelf_y = kPadding, shelf_h = 0;
    std::vector<std::uint8_t> zero(static_cast<std::size_t>(kAtlasSize) * kAtlasSize, 0);
    gl.BindTexture(GL_TEXTURE_2D, atlas);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_R8, kAtlasSize, kAtlasSize, 0, GL_RED, GL_UNSIGNED_BYTE, zero.data());
  }

  Face& use_size(int face_index, int px) {
    Face& f = faces[static_cast<std::size_t>(face_index)];
    if (f.pixel_size != px) {
      FT_Set_Pixel_Sizes(f.face, 0, static_cast<FT_UInt>(px));
      f.pixel_size = px;
    }
    return f;
  }

  // The glyph, rendered into the atlas on first use; null when the atlas is full.
  const Glyph* glyph(int face_index, int px, char32_t cp) {
    const std::uint64_t key = glyph_key(face_index, px, cp);
    if (auto it = glyphs.find(key); it != glyphs.end()) return &it->second;
    Face& f = use_size(face_index, px);
    Glyph g;
    // A character the font lacks gets index 0, the font's missing-glyph picture, and so still
    // takes up space in the line.
    g.index = FT_Get_Char_Index(f.face, cp);
    if (FT_Load_Glyph(f.face, g.index, FT_LOAD_RENDER) != 0 && FT_Load_Glyph(f.face, 0, FT_LOAD_RENDER) != 0)
      return &glyphs.emplace(key, g).first->second;  // nothing to draw, zero advance
    const FT_GlyphSlot slot = f.face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    g.w = static_cast<int>(bm.width);
    g.h = static_cast<int>(bm.rows);
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    // FreeType advances are in 1/64 pixel: 640 means 10 pixels.
    g.advance = static_cast<float>(slot->advance.x) / 64.0f;
    if (g.w > 0 && g.h > 0) {
      // Past this check a glyph always fits an empty atlas, so a null result can be cured by
      // reset().
      if (g.w + 2 * kPadding > kAtlasSize || g.h + 2 * kPadding > kAtlasSize) {
        g.w = g.h = 0;  // larger than the whole atlas: advance only
      } else {
        // A glyph that would cross the right edge starts a new row below the tallest one of this
        // row. Two glyphs 10 texels wide at the start of a row land at x = 1 and x = 12.
        if (shelf_x + g.w + kPadding > kAtlasSize) {
          shelf_x = kPadding;
          shelf_y += shelf_h + kPadding;
          shelf_h = 0;
        }
        // Nothing is cached for this glyph, so the same request is rendered afresh after a reset.
        if (shelf_y + g.h + kPadding > kAtlasSize) return nullptr;
        g.x = shelf_x;
        g.y = shelf_y;
        shelf_x += g.w + kPadding;
        shelf_h = std::max(shelf_h, g.h);
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(g.w) * g.h);
        for (int r = 0; r < g.h; ++r) {
          // Copies rows top first whichever way FreeType stored them. A negative pitch means the
          // bottom row comes first in memory: with 3 rows and pitch -8, the top row is at buffer +
          // 16.
          const unsigned char* src = bm.pitch >= 0 ? bm.buffer + r * bm.pitch : bm.buffer + (g.h - 1 - r) * -bm.pitch;
          std::copy_n(src, g.w, rows.begin() + static_cast<std::ptrdiff_t>(r) * g.w);
        }
        gl.BindTexture(GL_TEXTURE_2D, atlas);
        // The rows are packed without gaps, while OpenGL's default expects each to start on a
        // multiple of 4 bytes, which would skew glyphs of other widths.
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, g.x, g.y, g.w, g.h, GL_RED, GL_UNSIGNED_BYTE, rows.data());
      }
    }
    // Blank glyphs such as the space are cached too, with their advance but no atlas room. The map
    // keeps its elements in place as it grows, so the pointer holds until reset().
    return &glyphs.emplace(key, g).first->second;
  }

  float kerning(int face_index, FT_UInt left, FT_UInt right) {
    FT_Face face = faces[static_cast<std::size_t>(face_index)].face;
    // Index 0 stands for a missing glyph, which has no kerning pairs.
    if (!FT_HAS_KERNING(face) || !left || !right) return 0;
    FT_Vector k{0, 0};
    if (FT_Get_Kerning(face, left, right, FT_KERNING_DEFAULT, &k) != 0) return 0;
    return static_cast<float>(k.x) / 64.0f;
  }
};

// Needs a current context and a loaded function table. The table is kept by reference and used
// again in the destructor, so it must outlive the renderer.
TextRenderer::TextRenderer(const gl::Functions& gl, std::string default_font_path) : impl_(std::make_unique<Impl>(gl)) {
  impl_->default_path = default_font_path.empty() ? kDefaultFont : std::move(default_font_path);
  gl.GenTextures(1, &atlas_);
  impl_->atlas = atlas_;
  gl.BindTexture(GL_TEXTURE_2D, atlas_);
  // Only level 0 exists, and OpenGL's default minifying filter wants mipmaps; without this the
  // texture would be incomplete.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  impl_->reset();
}

// The context must still be current. The FreeType objects go afterwards, when impl_ is destroyed.
TextRenderer::~TextRenderer() {
  impl_->gl.DeleteTextures(1, &atlas_);
}

void TextRenderer::reset_atlas() { impl_->reset(); }

namespace {

constexpr std::size_t kNoGlyph = static_cast<std::size_t>(-1);

// A line of a block as a [begin, end) range of its code points, and its width.
struct Line {
  std::size_t begin, end;
  float width;
};

// Lines as ranges, wrapped at spaces when a width is given. `advance(i, prev)` is the pen's
// move for code point i after prev (kNoGlyph at a line's start).
template <class Advance>
std::vector<Line> wrap_lines(const std::vector<char32_t>& cps, float max_w, const Advance& advance) {
  std::vector<Line> lines;
  std::size_t start = 0;
  // The `<=` gives a final newline its empty last line: "a\n" makes two lines. The result is
  // therefore never empty, which layout() relies on when it takes lines.size() - 1.
  while (start <= cps.size()) {
    std::size_t end = start;
    while (end < cps.size() && cps[end] != U'\n') ++end;
    // One paragraph [start, end).
    std::size_t line_begin = start;
    while (true) {
      float w = 0;
      std::size_t i = line_begin, last_space = kNoGlyph, prev = kNoGlyph;
      std::size_t line_end = end;
      for (; i < end; ++i) {
        if (cps[i] == U'\r') continue;
        // A space at the very start of a line is no break point, so every break leaves at least
        // one code point behind and the loop moves forward.
        if (cps[i] == U' ' && i > line_begin) last_space = i;
        w += advance(i, prev);
        prev = i;
        if (max_w > 0 && w > max_w + 0.01f && last_space != kNoGlyph && cps[i] != U' ') {
          line_end = last_space;
          break;
        }
      }
      if (i >= end) line_end = end;
      // Width without trailing spaces, for alignment.
      std::size_t trim = line_end;
      while (trim > line_begin && (cps[trim - 1] == U' ' || cps[trim - 1] == U'\r')) --trim;
      float lw = 0;
      prev = kNoGlyph;
      for (std::size_t k = line_begin; k < trim; ++k) {
        if (cps[k] == U'\r') continue;
        lw += advance(k, prev);
        prev = k;
      }
      lines.push_back({line_begin, trim, lw});
      if (line_end >= end) break;
      line_begin = line_end + 1;  // the space the line broke at is dropped
    }
    if (end >= cps.size()) break;
    start = end + 1;
  }
  return lines;
}

// The line's glyphs from `pen` along `baseline`, each on whole pixels; `kerning(prev, i)`
// is the extra move between two glyphs.
template <class Kerning>
void place_line(const Line& line, float pen, float baseline, const std::vector<char32_t>& cps,
                const std::vector<const Glyph*>& g, const Kerning& kerning, std::vector<GlyphQuad>& out) {
  const float inv = 1.0f / kAtlasSize;
  std::size_t prev = kNoGlyph;
  for (std::size_t i = line.begin; i < line.end; ++i) {
    if (cps[i] == U'\r') continue;
    // The same kerning as in the measuring pass, so the drawn line matches the width used for
    // aligning it.
    if (prev != kNoGlyph && g[prev] && g[i]) pen += kerning(prev, i);
    prev = i;
    const Glyph* gl = g[i];
    if (!gl) continue;
    if (gl->w > 0 && gl->h > 0) {
      // Only the quad is rounded, not the pen, so rounding errors do not add up: a pen at 7.4 and
      // then 14.8 draws at 7 and 15.
      const float x0 = std::round(pen) + static_cast<float>(gl->left);
      const float y1 = baseline + static_cast<float>(gl->top);
      GlyphQuad q;
      q.min = {x0, y1 - static_cast<float>(gl->h)};
      q.max = {x0 + static_cast<float>(gl->w), y1};
      q.uv_min = {static_cast<float>(gl->x) * inv, static_cast<float>(gl->y) * inv};
      q.uv_max = {static_cast<float>(gl->x + gl->w) * inv, static_cast<float>(gl->y + gl->h) * inv};
      out.push_back(q);
    }
    pen += gl->advance;
  }
}

}  // namespace

bool TextRenderer::layout(const TextBlock& block, std::vector<GlyphQuad>& out) {
  Impl& im = *impl_;
  const int face = im.find_face(block.font);
  // With no usable face the answer is still true, since false would tell the caller to reset the
  // atlas and retry.
  if (face < 0 || block.text.empty()) return true;
  const int px = std::clamp(block.pixel_size, 1, 1000);
  const std::vector<char32_t> cps = decode_utf8(block.text);

  // Glyphs first: measuring needs their advances, and a full atlas must be known before any
  // quad of this block is emitted.
  std::vector<const Glyph*> g(cps.size(), nullptr);
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] == U'\n' || cps[i] == U'\r') continue;
    g[i] = im.glyph(face, px, cps[i]);
    if (!g[i]) return false;
  }
  // Reads both glyphs unchecked; its callers test them for null first, as line breaks have none.
  auto kerning = [&](std::size_t prev, std::size_t i) { return im.kerning(face, g[prev]->index, g[i]->index); };
  auto advance = [&](std::size_t i, std::size_t prev) {
    float a = g[i] ? g[i]->advance : 0.0f;
    if (prev != kNoGlyph && g[prev] && g[i]) a += kerning(prev, i);
    return a;
  };
  const std::vector<Line> lines = wrap_lines(cps, block.size.x, advance);

  // The face's metrics are those of its last size, which the glyphs above set only on a miss.
  const FT_Size_Metrics& m = im.use_size(face, px).face->size->metrics;
  const float ascender = static_cast<float>(m.ascender) / 64.0f;
  const float descender = static_cast<float>(m.descender) / 64.0f;  // negative
  const float line_h = static_cast<float>(m.height) / 64.0f * block.line_spacing;
  const float block_h = static_cast<float>(lines.size() - 1) * line_h + (ascender - descender);
  const float top = block.origin.y + block.size.y;
  float first_baseline = top - ascender;
  if (block.vertical == 1) first_baseline = block.origin.y + block.size.y * 0.5f + block_h * 0.5f - ascender;
  if (block.vertical == 2) first_baseline = block.origin.y + block_h - ascender;

  for (std::size_t li = 0; li < lines.size(); ++li) {
    const Line& line = lines[li];
    float x = block.origin.x;
    // With a width of 0 the text is centred on origin.x, and right-aligned text ends there.
    if (block.horizontal == 1) x += (block.size.x - line.width) * 0.5f;
    if (block.horizontal == 2) x += block.size.x - line.width;
    const float baseline = std::round(first_baseline - static_cast<float>(li) * line_h);
    place_line(line, std::round(x), baseline, cps, g, kerning, out);
  }
  return true;
}

}  // namespace sv::gfx_detail
