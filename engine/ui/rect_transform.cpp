/*
 * Works out where a rectangle lies on screen, on demand and without a cache. A query goes through
 * resolve, which recurses up the parents with resolve_frame and applies place once per level on
 * the way down, feeding the resulting space and rectangle to the level below. The setters write
 * only size_delta and anchored_position, so the next query sees the change. Code that needs
 * several results for one rectangle saves repeated walks by calling resolve once.
 */
#include "engine/ui/rect_transform.h"

#include "engine/platform/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/layout.h"
#include "engine/ui/scan.h"

namespace sv::ui {

Vec2 RectSpace::to_local(Vec2 screen) const {
  Vec2 d = screen - origin;
  return {scale.x != 0 ? d.x / scale.x : 0.0f, scale.y != 0 ? d.y / scale.y : 0.0f};
}

// The corners are sorted again because a negative scale swaps them: x from -50 to 50 at scale -1
// maps to 50 and -50, which would give a width of -100.
Rect RectSpace::to_screen(const Rect& local) const {
  Vec2 a = to_screen(local.min()), b = to_screen(local.max());
  return Rect::from_min_max(glm::min(a, b), glm::max(a, b));
}

RectTransform* RectTransform::parent_rect_transform() const {
  Node* p = node().parent();
  return p ? detail::first<RectTransform>(*p) : nullptr;
}

bool RectTransform::is_screen_root() const {
  const Canvas* c = detail::first<Canvas>(node());
  return c && c->is_root_canvas();
}

void RectTransform::place(const RectSpace& parent_space, const Rect& parent_rect, bool screen_root, Vec2& local,
                          Rect& rect, RectSpace& space) const {
  Vec2 size, scale;
  if (screen_root) {
    const Canvas* canvas = detail::first<Canvas>(node());
    const Vec2 screen = screen_size();
    // A factor of 0 or below counts as 1, which keeps the division finite. On a screen 1920 wide,
    // factor 2 gives a size of 960 units, and the scale of 2 maps it back to 1920 pixels.
    float f = canvas && canvas->scale_factor > 0 ? canvas->scale_factor : 1.0f;
    size = screen / f;
    local = pivot * screen;
    scale = Vec2(f);
    space = RectSpace{local, scale};
  } else {
    Vec2 amin = parent_rect.min() + anchor_min * parent_rect.size();
    Vec2 amax = parent_rect.min() + anchor_max * parent_rect.size();
    // With anchors 0 and 1 in a parent 400 wide, a size_delta of -20 gives 380; with equal anchors
    // the size is size_delta itself.
    size = (anchor_max - anchor_min) * parent_rect.size() + size_delta;
    local = amin + (amax - amin) * pivot + anchored_position;
    Vec3 s = node().transform().local_scale();
    scale = Vec2(s.x, s.y);
    space = RectSpace{parent_space.to_screen(local), parent_space.scale * scale};
  }
  rect = Rect{-pivot.x * size.x, -pivot.y * size.y, size.x, size.y};
}

namespace {
struct Frame {
  RectSpace space;
  Rect rect;
  bool canvas_seen;  // a Canvas on this node or above
};
}  // namespace

// Each rectangle needs its parent's: recurse up, compute on the way down. A rectangle with
// a Canvas and no Canvas above it is a root canvas, which starts again from the screen.
static Frame resolve_frame(const RectTransform& r, RectTransform::Resolved* out) {
  Frame parent;
  if (const RectTransform* p = r.parent_rect_transform()) {
    parent = resolve_frame(*p, nullptr);
  } else {
    Vec2 screen = screen_size();
    parent = Frame{RectSpace{}, Rect{0, 0, screen.x, screen.y}, false};
    // The recursion stops at a parent without a RectTransform, so a Canvas higher up is looked for
    // here. Without this a nested Canvas would be taken for a root.
    for (const Node* n = r.node().parent(); n && !parent.canvas_seen; n = n->parent())
      parent.canvas_seen = detail::first<Canvas>(*n) != nullptr;
  }
  const bool has_canvas = detail::first<Canvas>(r.node()) != nullptr;
  const bool root = has_canvas && !parent.canvas_seen;
  if (root) {
    Vec2 screen = screen_size();
    parent.space = RectSpace{};
    parent.rect = Rect{0, 0, screen.x, screen.y};
  }
  Vec2 local;
  Rect rect;
  RectSpace space;
  r.place(parent.space, parent.rect, root, local, rect, space);
  if (out) *out = RectTransform::Resolved{parent.space, parent.rect, local, rect, space};
  return Frame{space, rect, parent.canvas_seen || has_canvas};
}

RectTransform::Resolved RectTransform::resolve() const {
  Resolved out;
  resolve_frame(*this, &out);
  return out;
}

Rect RectTransform::rect() const { return resolve().rect; }
Vec2 RectTransform::local_position() const { return resolve().local_position; }
RectSpace RectTransform::space() const { return resolve().space; }
RectSpace RectTransform::parent_space() const { return resolve().parent_space; }
Rect RectTransform::parent_rect() const { return resolve().parent_rect; }

Rect RectTransform::screen_rect() const {
  Resolved r = resolve();
  return r.space.to_screen(r.rect);
}

void RectTransform::set_local_position(Vec2 p) { anchored_position += p - local_position(); }

// Moves the lower-left edge and leaves offset_max alone. With size 100, pivot 0.5 and position 0,
// setting -30 gives d = 20, size 80 and position 10: the edges are -30 and 50.
void RectTransform::set_offset_min(Vec2 v) {
  Vec2 d = v - offset_min();
  size_delta -= d;
  anchored_position += d * (Vec2(1) - pivot);
}

void RectTransform::set_offset_max(Vec2 v) {
  Vec2 d = v - offset_max();
  size_delta += d;
  anchored_position += d * pivot;
}

void RectTransform::set_size_with_current_anchors(int axis, float size) {
  Vec2 parent = parent_rect().size();
  size_delta[axis] = size - parent[axis] * (anchor_max[axis] - anchor_min[axis]);
}

void RectTransform::set_active(bool active) { node().set_active(active); }

RectTransform& add_rect(Node& node) {
  if (auto* r = node.get_component<RectTransform>()) return *r;
  return node.add_component<RectTransform>();
}

std::optional<Vec2> screen_center(const Node& node) {
  const RectTransform* r = node.get_component<RectTransform>();
  if (!r) return std::nullopt;
  update_layout(node.scene());
  return r->screen_center();
}

}  // namespace sv::ui
