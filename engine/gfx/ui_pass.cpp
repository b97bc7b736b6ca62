// The interface pass: shown canvases in sorting order, their graphics in hierarchy order.
#include <algorithm>
#include <cmath>

#include "engine/core/scene.h"
#include "engine/gfx/passes.h"
#include "engine/platform/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/widgets.h"

namespace sv::gfx_detail {
namespace {

// The usual colour tints of a widget's own graphic: pressed and not interactable.
constexpr float kPressedTint = 200.0f / 255.0f;
constexpr float kDisabledTint = 200.0f / 255.0f;
constexpr float kDisabledAlpha = 128.0f / 255.0f;

Color tinted(Color c, const ui::Selectable* s) {
  if (!s) return c;
  if (!s->is_interactable()) {
    c.r *= kDisabledTint, c.g *= kDisabledTint, c.b *= kDisabledTint, c.a *= kDisabledAlpha;
  } else if (s->is_pressed()) {
    c.r *= kPressedTint, c.g *= kPressedTint, c.b *= kPressedTint;
  }
  return c;
}


struct Item {
  ui::Graphic* graphic = nullptr;
  ui::Selectable* widget = nullptr;  // a widget with no graphics of its own: drawn plainly
};

// The same walk as ui::graphics_in_draw_order, with bare widgets in their place.
void collect(const ui::Canvas& layer, std::vector<Item>& out) {
  const Node& top = layer.node();
  top.visit_const([&](const Node& n) {
    if (!n.active_in_hierarchy()) return false;
    if (&n != &top)
      for (ui::Canvas* c : n.get_components<ui::Canvas>())
        if (!c->enabled() || c->is_layer()) return false;
    for (ui::Graphic* g : n.get_components<ui::Graphic>())
      if (g->enabled()) out.push_back({g, nullptr});
    for (ui::Selectable* s : n.get_components<ui::Selectable>())
      if (s->enabled() && !n.get_component_in_children<ui::Graphic>(true)) out.push_back({nullptr, s});
    return true;
  });
}

}  // namespace

UiPass::UiPass(Device& dev, TextRenderer& text) : dev_(dev), text_(text) {
  const auto& gl = dev_.gl;
  gl.GenVertexArrays(1, &vao_);
  gl.GenBuffers(1, &vbo_);
  gl.BindVertexArray(vao_);
  gl.BindBuffer(GL_ARRAY_BUFFER, vbo_);
  gl.EnableVertexAttribArray(0);
  gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  gl.EnableVertexAttribArray(1);
  gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(2 * sizeof(float)));
  gl.EnableVertexAttribArray(2);
  gl.VertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(4 * sizeof(float)));
  gl.BindVertexArray(0);
}

UiPass::~UiPass() {
  dev_.gl.DeleteBuffers(1, &vbo_);
  dev_.gl.DeleteVertexArrays(1, &vao_);
}

void UiPass::quad(Vec2 lo, Vec2 hi, Vec2 uv_tl, Vec2 uv_br, const Color& c) {
  if (hi.x <= lo.x || hi.y <= lo.y || c.a <= 0) return;
  const Vertex tl{lo.x, hi.y, uv_tl.x, uv_tl.y, c.r, c.g, c.b, c.a};
  const Vertex tr{hi.x, hi.y, uv_br.x, uv_tl.y, c.r, c.g, c.b, c.a};
  const Vertex bl{lo.x, lo.y, uv_tl.x, uv_br.y, c.r, c.g, c.b, c.a};
  const Vertex br{hi.x, lo.y, uv_br.x, uv_br.y, c.r, c.g, c.b, c.a};
  vertices_.insert(vertices_.end(), {bl, tl, tr, bl, tr, br});
}

void UiPass::use(GLuint texture, bool alpha_only, const std::optional<Scissor>& scissor) {
  if (texture == texture_ && alpha_only == alpha_only_ && scissor == scissor_) return;
  flush();
  texture_ = texture;
  alpha_only_ = alpha_only;
  scissor_ = scissor;
}

void UiPass::flush() {
  if (vertices_.empty()) return;
  const auto& gl = dev_.gl;
  if (scissor_) {
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(scissor_->x, scissor_->y, scissor_->w, scissor_->h);
  } else {
    gl.Disable(GL_SCISSOR_TEST);
  }
  gl.Uniform1i(dev_.ui_program.alpha_only, alpha_only_ ? 1 : 0);
  gl.BindTexture(GL_TEXTURE_2D, texture_);
  gl.BindBuffer(GL_ARRAY_BUFFER, vbo_);
  gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(Vertex)), vertices_.data(),
                GL_STREAM_DRAW);
  gl.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices_.size()));
  if (frame_) ++frame_->stats.draw_calls;
  vertices_.clear();
}

// The canvas's clip in target pixels; false when it clips the node away entirely.
static bool scissor_for(const Node& node, Vec2 k, std::optional<UiPass::Scissor>& scissor) {
  std::optional<ui::Rect> clip = ui::clip_rect(node);
  if (!clip) return true;
  const int x0 = static_cast<int>(std::floor(clip->x * k.x)), y0 = static_cast<int>(std::floor(clip->y * k.y));
  const int x1 = static_cast<int>(std::ceil((clip->x + clip->width) * k.x));
  const int y1 = static_cast<int>(std::ceil((clip->y + clip->height) * k.y));
  scissor = UiPass::Scissor{x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
  return scissor->w != 0 && scissor->h != 0;
}

void UiPass::begin(const FrameContext& f) {
  frame_ = &f;
  const auto& gl = dev_.gl;
  gl.UseProgram(dev_.ui_program.id);
  gl.Uniform2f(dev_.ui_program.target, static_cast<float>(f.width), static_cast<float>(f.height));
  gl.Uniform1i(dev_.ui_program.tex, 0);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.Disable(GL_DEPTH_TEST);
  gl.DepthMask(GL_FALSE);
  gl.Disable(GL_CULL_FACE);
  gl.Enable(GL_BLEND);
  gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  gl.BindVertexArray(vao_);
  texture_ = dev_.white_texture();
  alpha_only_ = false;
  scissor_.reset();
}

// Reads the layout the frame's UI phase made; never changes it.
void UiPass::draw(const FrameContext& f, Scene& scene) {
  const std::vector<ui::Canvas*> layers = ui::canvases_in_draw_order(scene);
  if (layers.empty()) return;
  begin(f);
  // The interface is laid out in screen pixels; the target may have another size.
  const Vec2 screen = screen_size();
  const Vec2 k(static_cast<float>(f.width) / std::max(screen.x, 1.0f), static_cast<float>(f.height) / std::max(screen.y, 1.0f));
  std::vector<Item> items;
  for (ui::Canvas* layer : layers) {
    items.clear();
    collect(*layer, items);
    for (const Item& item : items) {
      const Node& node = item.graphic ? item.graphic->node() : item.widget->node();
      std::optional<Scissor> scissor;
      if (!scissor_for(node, k, scissor)) continue;
      if (item.widget) bare_widget(*item.widget, k, scissor);
      else graphic(*item.graphic, k, scissor);
    }
  }
  flush();
  dev_.gl.Disable(GL_SCISSOR_TEST);
  dev_.gl.BindVertexArray(0);
  frame_ = nullptr;
}

// A widget authored without graphics still shows what it is.
void UiPass::bare_widget(const ui::Selectable& widget, Vec2 k, const std::optional<Scissor>& scissor) {
  const Node& node = widget.node();
  const ui::RectTransform* rt = node.get_component<ui::RectTransform>();
  if (!rt) return;
  const ui::Rect r = rt->screen_rect();
  const Vec2 lo = r.min() * k, hi = r.max() * k;
  const float alpha = ui::group_alpha(node);
  const Color border = tinted(Color{0.55f, 0.55f, 0.58f, alpha}, &widget);
  const Color face = tinted(Color{0.96f, 0.96f, 0.96f, alpha}, &widget);
  use(dev_.white_texture(), false, scissor);
  if (auto* slider = dynamic_cast<const ui::Slider*>(&widget)) {
    bare_slider(*slider, lo, hi, alpha, border, face);
  } else if (auto* toggle = dynamic_cast<const ui::Toggle*>(&widget)) {
    const float s = std::min(hi.x - lo.x, hi.y - lo.y);
    const Vec2 blo(lo.x, (lo.y + hi.y - s) * 0.5f), bhi = blo + Vec2(s);
    quad(blo, bhi, {0, 0}, {1, 1}, border);
    quad(blo + Vec2(1.5f), bhi - Vec2(1.5f), {0, 0}, {1, 1}, face);
    if (toggle->is_on())
      quad(blo + Vec2(s * 0.25f), bhi - Vec2(s * 0.25f), {0, 0}, {1, 1}, tinted(Color{0.2f, 0.2f, 0.22f, alpha}, &widget));
  } else {
    quad(lo, hi, {0, 0}, {1, 1}, border);
    quad(lo + Vec2(1.5f), hi - Vec2(1.5f), {0, 0}, {1, 1}, face);
  }
  ++frame_->stats.graphics;
}

// Track, fill up to the value, and a square handle at the value.
void UiPass::bare_slider(const ui::Slider& slider, Vec2 lo, Vec2 hi, float alpha, const Color& border,
                         const Color& face) {
  const bool horizontal = slider.direction == ui::SliderDirection::left_to_right ||
                          slider.direction == ui::SliderDirection::right_to_left;
  const bool reversed = slider.direction == ui::SliderDirection::right_to_left ||
                        slider.direction == ui::SliderDirection::top_to_bottom;
  const int a = horizontal ? 0 : 1, o = 1 - a;
  float t = slider.normalized_value();
  if (reversed) t = 1 - t;
  const float thick = (hi[o] - lo[o]) * 0.35f, mid = (lo[o] + hi[o]) * 0.5f;
  Vec2 tlo = lo, thi = hi;
  tlo[o] = mid - thick * 0.5f, thi[o] = mid + thick * 0.5f;
  quad(tlo, thi, {0, 0}, {1, 1}, tinted(Color{0.82f, 0.82f, 0.84f, alpha}, &slider));
  const float at = lo[a] + (hi[a] - lo[a]) * t;
  Vec2 flo = tlo, fhi = thi;
  if (reversed) flo[a] = at;
  else fhi[a] = at;
  quad(flo, fhi, {0, 0}, {1, 1}, tinted(Color{0.22f, 0.52f, 0.93f, alpha}, &slider));
  const float hs = hi[o] - lo[o];
  Vec2 hlo = lo, hhi = hi;
  hlo[a] = at - hs * 0.5f, hhi[a] = at + hs * 0.5f;
  quad(hlo, hhi, {0, 0}, {1, 1}, border);
  quad(hlo + Vec2(1.5f), hhi - Vec2(1.5f), {0, 0}, {1, 1}, face);
}

void UiPass::graphic(ui::Graphic& g, Vec2 k, const std::optional<Scissor>& scissor) {
  const ui::RectTransform* rt = g.rect_transform();
  if (!rt) return;
  const Color color = tinted(g.drawn_color(), g.node().get_component<ui::Selectable>());
  if (color.a <= 0) return;
  if (auto* image = dynamic_cast<ui::Image*>(&g)) this->image(*image, color, k, scissor);
  else if (auto* text = dynamic_cast<ui::Text*>(&g)) this->text(*text, *rt, color, k, scissor);
}

void UiPass::image(const ui::Image& image, const Color& color, Vec2 k, const std::optional<Scissor>& scissor) {
  const ui::Rect r = image.drawn_rect();
  const GLuint white = dev_.white_texture();
  Vec2 uv_tl(0, 0), uv_br(1, 1);
  GLuint tex = white;
  if (image.sprite && image.sprite->texture) {
    tex = dev_.texture(image.sprite->texture);
    const int tw = image.sprite->texture->width(), th = image.sprite->texture->height();
    const Vec4 sr = image.sprite->rect;
    if (tex != white && tw > 0 && th > 0 && sr.z > 0 && sr.w > 0) {
      // Sprite rectangles count rows from the top, as the image stores them.
      uv_tl = {sr.x / static_cast<float>(tw), sr.y / static_cast<float>(th)};
      uv_br = {(sr.x + sr.z) / static_cast<float>(tw), (sr.y + sr.w) / static_cast<float>(th)};
    }
  }
  use(tex, false, scissor);
  quad(r.min() * k, r.max() * k, uv_tl, uv_br, color);
  ++frame_->stats.graphics;
}

void UiPass::text(const ui::Text& text, const ui::RectTransform& rt, const Color& color, Vec2 k,
                  const std::optional<Scissor>& scissor) {
  if (text.text.empty()) return;
  const ui::Rect r = rt.screen_rect();
  const float scale = std::abs(rt.space().scale.y) * k.y;
  TextBlock block;
  block.text = text.text;
  block.font = text.font;
  block.pixel_size = static_cast<int>(std::lround(static_cast<float>(text.font_size) * scale));
  if (block.pixel_size < 1) return;
  block.origin = r.min() * k;
  block.size = r.size() * k;
  const int anchor = static_cast<int>(text.alignment);
  block.horizontal = anchor % 3;
  block.vertical = anchor / 3;
  block.line_spacing = text.line_spacing;
  glyphs_.clear();
  if (!text_.layout(block, glyphs_)) {
    // The atlas is full: draw what uses it, start it afresh, lay out again.
    flush();
    text_.reset_atlas();
    glyphs_.clear();
    if (!text_.layout(block, glyphs_)) return;
  }
  use(text_.atlas(), true, scissor);
  for (const GlyphQuad& q : glyphs_) quad(q.min, q.max, q.uv_min, q.uv_max, color);
  ++frame_->stats.graphics;
}

}  // namespace sv::gfx_detail
