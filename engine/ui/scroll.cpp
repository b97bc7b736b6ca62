/*
 * Scrolls a content rectangle under a view by writing its anchored_position. Drag and wheel events
 * move it directly, and update adds coasting and the pull back to the edge between events.
 * Distances are measured in screen pixels and converted to the units of the content's parent
 * before they are applied. The paged view adds a target that centres one page; while it snaps, its
 * own update replaces the base one. Page positions are read from the children, so layout has to
 * run before a target is computed.
 */
#include "engine/ui/scroll.h"

#include <cmath>
#include <limits>

#include "engine/core/node.h"
#include "engine/time/clock.h"
#include "engine/ui/layout.h"

namespace sv::ui {
namespace {

// How far an over-stretched drag shows: less and less the further it goes.
float rubber(float overstretch, float view_size) {
  if (view_size <= 0) return 0;
  // In a view of 500, a stretch of 100 shows as about 50: 1 - 1 / 1.11 is 0.099, times 500. The
  // result approaches the view size without passing it.
  return (1 - 1 / (std::abs(overstretch) * 0.55f / view_size + 1)) * view_size * (overstretch < 0 ? -1.0f : 1.0f);
}

}  // namespace

// ---- ScrollRect ------------------------------------------------------------------------

void ScrollRect::set_content_anchored_position(Vec2 position) {
  if (RectTransform* c = content.get()) c->anchored_position = position;
}

RectTransform* ScrollRect::view_rect_transform() const {
  if (RectTransform* v = viewport.get()) return v;
  return get_component<RectTransform>();
}

Rect ScrollRect::view_screen_rect() const {
  const RectTransform* v = view_rect_transform();
  return v ? v->screen_rect() : Rect{};
}

Vec2 ScrollRect::screen_to_content_units(Vec2 d) const {
  const RectTransform* c = content.get();
  if (!c) return Vec2(0);
  // anchored_position lives in the parent's space, so the parent's scale counts and the content's
  // own does not.
  Vec2 s = c->parent_space().scale;
  return {s.x != 0 ? d.x / s.x : 0.0f, s.y != 0 ? d.y / s.y : 0.0f};
}

Vec2 ScrollRect::overshoot_correction(Vec2 shift) const {
  const RectTransform* c = content.get();
  if (!c) return Vec2(0);
  const Rect view = view_screen_rect();
  const Vec2 scale = c->parent_space().scale;
  Rect r = c->screen_rect();
  Vec2 lo = r.min() + shift * scale, hi = r.max() + shift * scale;
  Vec2 offset(0);
  for (int a = 0; a < 2; ++a) {
    // Content smaller than the view is kept inside it, placed by its pivot.
    float size = hi[a] - lo[a], vsize = view.size()[a];
    // Widening the range to the view's size lets the edge test below serve small content too.
    // Content of 200 in a view of 500 with pivot 0 gets 300 added at the high end, so its low edge
    // is held at the view's low edge.
    if (size < vsize) {
      float diff = vsize - size;
      lo[a] -= diff * c->pivot[a];
      hi[a] += diff * (1 - c->pivot[a]);
    }
    if (lo[a] > view.min()[a]) offset[a] = view.min()[a] - lo[a];
    else if (hi[a] < view.max()[a]) offset[a] = view.max()[a] - hi[a];
  }
  return screen_to_content_units(offset) * axis_mask();
}

Vec2 ScrollRect::normalized_position() const {
  const RectTransform* c = content.get();
  if (!c) return Vec2(0);
  Rect view = view_screen_rect(), r = c->screen_rect();
  Vec2 out(0);
  for (int a = 0; a < 2; ++a) {
    float hidden = r.size()[a] - view.size()[a];
    // Content of 1000 in a view of 400 hides 600; starting 300 below the view's low edge gives
    // 0.5. Content that fits has nothing to divide by and reports 0 or 1.
    out[a] = hidden <= 0 ? (view.min()[a] > r.min()[a] ? 1.0f : 0.0f) : (view.min()[a] - r.min()[a]) / hidden;
  }
  return out;
}

void ScrollRect::set_normalized_position(Vec2 p) {
  RectTransform* c = content.get();
  if (!c) return;
  Rect view = view_screen_rect(), r = c->screen_rect();
  Vec2 shift(0);
  for (int a = 0; a < 2; ++a) {
    float hidden = std::max(0.0f, r.size()[a] - view.size()[a]);
    shift[a] = (view.min()[a] - p[a] * hidden) - r.min()[a];
  }
  set_content_anchored_position(c->anchored_position + screen_to_content_units(shift) * axis_mask());
}

void ScrollRect::on_initialize_potential_drag(PointerEvent&) { velocity_ = Vec2(0); }

void ScrollRect::on_begin_drag(PointerEvent& e) {
  if (!content) return;
  dragging_ = true;
  pointer_start_ = e.position;
  content_start_ = content->anchored_position;
}

void ScrollRect::on_drag(PointerEvent& e) {
  RectTransform* c = content.get();
  if (!dragging_ || !c) return;
  // Computed from the start of the drag, not from the last event, so corrections and resistance do
  // not pile up.
  Vec2 pos = content_start_ + screen_to_content_units(e.position - pointer_start_) * axis_mask();
  if (movement_type != MovementType::unrestricted) {
    Vec2 offset = overshoot_correction(pos - c->anchored_position);
    pos += offset;
    // pos now sits at the edge; part of the overstretch is given back. An offset of -100 in a view
    // of 500 puts it about 50 past the edge.
    if (movement_type == MovementType::elastic) {
      Vec2 view = screen_to_content_units(view_screen_rect().size());
      for (int a = 0; a < 2; ++a)
        if (offset[a] != 0) pos[a] -= rubber(offset[a], view[a]);
    }
  }
  set_content_anchored_position(pos);
}

void ScrollRect::on_end_drag(PointerEvent&) { dragging_ = false; }

void ScrollRect::on_scroll(PointerEvent& e) {
  RectTransform* c = content.get();
  if (!c) return;
  // Wheel away from the user shows what lies above: the content moves down.
  Vec2 d = horizontal && !vertical ? Vec2(-e.scroll_delta, 0) : Vec2(0, -e.scroll_delta);
  Vec2 pos = c->anchored_position + d * scroll_sensitivity * axis_mask();
  // Elastic content may pass the edge here; update pulls it back.
  if (movement_type == MovementType::clamped) pos += overshoot_correction(pos - c->anchored_position);
  set_content_anchored_position(pos);
}

void ScrollRect::on_disable() {
  dragging_ = false;
  velocity_ = Vec2(0);
  have_previous_ = false;
}

void ScrollRect::update() {
  RectTransform* c = content.get();
  if (!c) return;
  const float dt = clock().unscaled_delta_time();
  if (dt <= 0) return;
  const Vec2 pos = c->anchored_position;
  if (dragging_) {
    // Blends in about a sixth of the newest speed at 60 frames per second. Holding still before
    // release lets the speed fade, so the content does not fly off.
    if (inertia && have_previous_) velocity_ = glm::mix(velocity_, (pos - previous_position_) / dt, clamp01(dt * 10));
  } else {
    const Vec2 offset = overshoot_correction();
    const Vec2 mask = axis_mask();
    Vec2 next = pos;
    for (int a = 0; a < 2; ++a) {
      if (mask[a] == 0) {
        velocity_[a] = 0;
        continue;
      }
      if (movement_type == MovementType::elastic && offset[a] != 0) {
        velocity_[a] = 0;
        float k = elasticity > 0 ? std::min(1.0f, dt / elasticity) : 1.0f;
        // With elasticity 0.1 and a frame of 0.02 s, k is 0.2 and an offset of 100 shrinks to 80.
        // A rest below half a unit is closed at once, so the approach ends.
        next[a] = std::abs(offset[a]) * (1 - k) < 0.5f ? pos[a] + offset[a] : pos[a] + offset[a] * k;
      } else if (inertia && velocity_[a] != 0) {
        // The rate is the share of speed left after one second; the power makes the decay
        // independent of frame length.
        velocity_[a] *= std::pow(deceleration_rate, dt);
        if (std::abs(velocity_[a]) < 1) velocity_[a] = 0;
        next[a] += velocity_[a] * dt;
      } else {
        velocity_[a] = 0;
      }
    }
    if (movement_type == MovementType::clamped) {
      Vec2 fix = overshoot_correction(next - pos);
      for (int a = 0; a < 2; ++a)
        if (fix[a] != 0) velocity_[a] = 0;
      next += fix;
    }
    if (next != pos) set_content_anchored_position(next);
  }
  // Recorded while coasting too, so the first frame of a drag measures its speed from the latest
  // position.
  previous_position_ = c->anchored_position;
  have_previous_ = true;
}

// ---- PagedScrollView -------------------------------------------------------------------

namespace {
std::vector<RectTransform*> pages_of(const RectTransform* content) {
  std::vector<RectTransform*> out;
  if (!content) return out;
  const Node& n = content->node();
  for (std::size_t i = 0; i < n.child_count(); ++i) {
    Node* c = n.child(i);
    // Skipped children get no index, so hiding a page shifts the numbers of those after it.
    if (!c->active_in_hierarchy() || c->destroy_pending()) continue;
    if (RectTransform* r = c->get_component<RectTransform>()) out.push_back(r);
  }
  return out;
}
}  // namespace

int PagedScrollView::page_count() const { return static_cast<int>(pages_of(content.get()).size()); }

// page must be a valid index; the callers clamp it. A page centred at 750 in a view centred at 250
// moves the content by -500 pixels.
Vec2 PagedScrollView::target_for(int page) const {
  auto pages = pages_of(content.get());
  if (pages.empty() || !content) return content ? content->anchored_position : Vec2(0);
  const int a = horizontal ? 0 : 1;
  Vec2 d(0);
  d[a] = view_screen_rect().center()[a] - pages[static_cast<std::size_t>(page)]->screen_rect().center()[a];
  return content->anchored_position + screen_to_content_units(d);
}

int PagedScrollView::nearest_page() const {
  auto pages = pages_of(content.get());
  const int a = horizontal ? 0 : 1;
  const float centre = view_screen_rect().center()[a];
  int best = 0;
  float best_d = std::numeric_limits<float>::max();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    float d = std::abs(pages[i]->screen_rect().center()[a] - centre);
    if (d < best_d) {
      best_d = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

void PagedScrollView::set_current(int page) {
  // No event for an unchanged page. current_ is stored before the event, so a listener asking for
  // the same page again does not loop.
  if (page == current_) return;
  current_ = page;
  on_page_changed.invoke(Value(page));
}

void PagedScrollView::go_to_page(int page) {
  const int n = page_count();
  if (n == 0 || !content) return;
  page = std::clamp(page, 0, n - 1);
  update_layout(node());
  target_ = target_for(page);
  snapping_ = true;
  velocity_ = Vec2(0);
  // Comes last: a listener that goes to another page sets its own target, and nothing here
  // overwrites it.
  set_current(page);
}

void PagedScrollView::jump_to_page(int page) {
  const int n = page_count();
  if (n == 0 || !content) return;
  page = std::clamp(page, 0, n - 1);
  update_layout(node());
  snapping_ = false;
  velocity_ = Vec2(0);
  set_content_anchored_position(target_for(page));
  set_current(page);
}

void PagedScrollView::start() {
  const int n = page_count();
  if (n == 0 || !content) return;
  // Written directly, so the first page raises no event.
  current_ = std::clamp(starting_page, 0, n - 1);
  update_layout(node());
  set_content_anchored_position(target_for(current_));
}

void PagedScrollView::update() {
  RectTransform* c = content.get();
  if (!snapping_ || !c || dragging_) {
    ScrollRect::update();
    return;
  }
  const float dt = clock().unscaled_delta_time();
  if (dt <= 0) return;
  Vec2 pos = c->anchored_position;
  // Speed 10 over 0.1 s covers 63% of the way, whether in one frame or two.
  float k = snap_speed > 0 ? 1 - std::exp(-snap_speed * dt) : 1.0f;
  Vec2 next = pos + (target_ - pos) * k;
  if (glm::length(target_ - next) < 0.5f) {
    next = target_;
    snapping_ = false;
  }
  set_content_anchored_position(next);
  previous_position_ = c->anchored_position;
  have_previous_ = true;
}

void PagedScrollView::on_begin_drag(PointerEvent& e) {
  snapping_ = false;
  ScrollRect::on_begin_drag(e);
}

void PagedScrollView::on_end_drag(PointerEvent& e) {
  ScrollRect::on_end_drag(e);
  // The page nearest at release decides, not the speed. go_to_page clears the speed as well, but
  // returns earlier when there are no pages.
  velocity_ = Vec2(0);
  update_layout(node());
  go_to_page(nearest_page());
}

}  // namespace sv::ui
