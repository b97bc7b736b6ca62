/*
 * Pointer events and direct calls both end in the same private setters, which settle the new
 * value, refresh the visuals and then fire the event. A toggle joins its group's list while
 * enabled, and the two call each other: the toggle changes its own state first, then has the group
 * switch the others off through their setters. A slider maps screen position to a 0..1 fraction to
 * a value, and back again to place its fill and handle by anchors. Presses, clicks and drags are
 * checked for interactability, while values set from code are not.
 */
#include "engine/ui/widgets.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"

namespace sv::ui {

// ---- Selectable ------------------------------------------------------------------------

bool Selectable::is_interactable() const {
  return interactable && is_active_and_enabled() && groups_interactable(node());
}

void Selectable::on_pointer_down(PointerEvent&) {
  if (is_interactable()) ++pressed_;
}

void Selectable::on_pointer_up(PointerEvent&) {
  // A press refused by on_pointer_down was not counted, and on_disable resets the count, so a
  // release can arrive at zero; the test keeps it from going negative.
  if (pressed_ > 0) --pressed_;
}

// ---- Button ----------------------------------------------------------------------------

void Button::press() {
  if (is_interactable()) on_click.invoke();
}

void Button::on_pointer_click(PointerEvent&) { press(); }

// ---- ToggleGroup -----------------------------------------------------------------------

void ToggleGroup::register_toggle(Toggle& t) {
  // Registering twice keeps the first entry. The list order matters: first_active_toggle and
  // ensure_valid_state favour the earliest registered.
  for (auto& r : toggles_)
    if (r.get() == &t) return;
  toggles_.emplace_back(&t);
}

void ToggleGroup::unregister_toggle(Toggle& t) {
  std::erase_if(toggles_, [&](const Ref<Toggle>& r) { return !r || r.get() == &t; });
}

bool ToggleGroup::any_toggles_on() const {
  for (auto& r : toggles_)
    if (r && r->is_on()) return true;
  return false;
}

std::vector<Toggle*> ToggleGroup::active_toggles() const {
  std::vector<Toggle*> out;
  for (auto& r : toggles_)
    if (r && r->is_on()) out.push_back(r.get());
  return out;
}

Toggle* ToggleGroup::first_active_toggle() const {
  auto on = active_toggles();
  return on.empty() ? nullptr : on.front();
}

// The toggle passed in must already be on and registered. Each other toggle's set then finds
// any_toggles_on true and may go off; otherwise it would turn itself back on.
void ToggleGroup::notify_toggle_on(Toggle& t, bool send_callback) {
  auto others = toggles_;  // handlers may join or leave the group
  for (auto& r : others) {
    Toggle* o = r.get();
    if (!o || o == &t) continue;
    if (send_callback) o->set_is_on(false);
    else o->set_is_on_without_notify(false);
  }
}

void ToggleGroup::set_all_toggles_off() {
  bool old = allow_switch_off;
  // Without this, the last toggle to go off would find no other on and restore itself. Handlers
  // run by the loop see the flag as true too.
  allow_switch_off = true;
  auto all = toggles_;
  for (auto& r : all)
    if (r) r->set_is_on(false);
  allow_switch_off = old;
}

void ToggleGroup::ensure_valid_state() {
  // Dead references go first, so front() below can be dereferenced.
  std::erase_if(toggles_, [](const Ref<Toggle>& r) { return !r; });
  if (!allow_switch_off && !any_toggles_on() && !toggles_.empty()) toggles_.front()->set_is_on(true);
  auto on = active_toggles();
  if (on.size() > 1) {
    Toggle* first = on.front();
    for (Toggle* t : on)
      if (t != first) t->set_is_on(false);
  }
}

// ---- Toggle ----------------------------------------------------------------------------

ToggleGroup* Toggle::live_group() const {
  // Uses the group actually joined, not the assigned one; a disabled or inactive group imposes no
  // rule.
  ToggleGroup* g = registered_.get();
  return g && g->is_active_and_enabled() ? g : nullptr;
}

void Toggle::set(bool on, bool send_callback) {
  if (is_on_ == on) return;
  const bool before = is_on_;
  is_on_ = on;
  if (ToggleGroup* g = live_group(); g && is_active_and_enabled()) {
    // is_on_ already holds the new state, so when turning off, any_toggles_on tells whether
    // another toggle is on. If none is and switch-off is disallowed, this one goes back on, and
    // the comparison with before suppresses its event.
    if (is_on_ || (!g->any_toggles_on() && !g->allow_switch_off)) {
      is_on_ = true;
      g->notify_toggle_on(*this, send_callback);
    }
  }
  update_graphic();
  if (send_callback && is_on_ != before) on_value_changed.invoke(Value(is_on_));
}

void Toggle::update_graphic() {
  if (Graphic* g = graphic.get()) g->set_enabled(is_on_);
}

void Toggle::set_group(ToggleGroup* group) {
  if (ToggleGroup* old = registered_.get()) old->unregister_toggle(*this);
  registered_ = nullptr;
  group_ = group;
  if (group && is_active_and_enabled()) {
    group->register_toggle(*this);
    registered_ = group;
    // Joining while on switches the group's other toggles off, with their events, unlike the quiet
    // joining in on_enable.
    if (is_on_) group->notify_toggle_on(*this, true);
  }
}

void Toggle::on_enable() {
  // The authored state settles quietly: a screen's toggles do not fire while it loads.
  if (ToggleGroup* g = group_.get()) {
    g->register_toggle(*this);
    registered_ = g;
    if (is_on_) g->notify_toggle_on(*this, false);
  }
  update_graphic();
}

void Toggle::on_disable() {
  Selectable::on_disable();
  if (ToggleGroup* g = registered_.get()) g->unregister_toggle(*this);
  // group_ and is_on_ stay, so enabling again rejoins the same group in the same state.
  registered_ = nullptr;
}

void Toggle::on_destroy() {
  if (ToggleGroup* g = registered_.get()) g->unregister_toggle(*this);
  registered_ = nullptr;
}

void Toggle::on_pointer_click(PointerEvent&) {
  if (is_interactable()) toggle();
}

// ---- Slider ----------------------------------------------------------------------------

float Slider::clamped(float v) const {
  // The limits may be given in reverse order, but std::clamp needs lo <= hi. NaN would pass
  // through the clamp, so it becomes lo first.
  float lo = std::min(min_, max_), hi = std::max(min_, max_);
  if (std::isnan(v)) v = lo;
  v = std::clamp(v, lo, hi);
  if (whole_) v = std::nearbyint(v);  // halves to even, like the usual engine rounding
  return v;
}

void Slider::set(float v, bool send_callback) {
  v = clamped(v);
  if (v == value_) {
    // An unchanged value can still need redrawing because the range moved: value 5 with the
    // maximum going from 10 to 20 shifts the fraction from 0.5 to 0.25, with no event.
    update_visuals();
    return;
  }
  value_ = v;
  update_visuals();
  if (send_callback) on_value_changed.invoke(Value(value_));
}

float Slider::normalized_value() const {
  if (min_ == max_) return 0;
  // Also works with min above max: from 10 to 0, value 7 gives -3 / -10 = 0.3.
  return clamp01((value_ - min_) / (max_ - min_));
}

void Slider::set_normalized_value(float t) { set_value(min_ + (max_ - min_) * clamp01(t)); }

void Slider::set_min_value(float v) {
  if (min_ == v) return;
  min_ = v;
  set(value_, true);
}

// The re-clamped value replaces the old one: lowering the maximum from 10 to 5 turns 8 into 5, and
// raising it again leaves 5.
void Slider::set_max_value(float v) {
  if (max_ == v) return;
  max_ = v;
  set(value_, true);
}

void Slider::set_whole_numbers(bool v) {
  if (whole_ == v) return;
  whole_ = v;
  set(value_, true);
}

int Slider::axis() const {
  return direction == SliderDirection::left_to_right || direction == SliderDirection::right_to_left ? 0 : 1;
}

bool Slider::reversed() const {
  return direction == SliderDirection::right_to_left || direction == SliderDirection::top_to_bottom;
}

Rect Slider::input_rect() const {
  const RectTransform* area = nullptr;
  // Anchors are fractions of the parent's rectangle, so reading the pointer along that parent
  // matches where the handle is drawn.
  if (handle_rect) area = handle_rect->parent_rect_transform();
  if (!area && fill_rect) area = fill_rect->parent_rect_transform();
  if (!area) area = get_component<RectTransform>();
  return area ? area->screen_rect() : Rect{};
}

Vec2 Slider::screen_point_for_value(float v) const {
  Rect r = input_rect();
  const int a = axis();
  float t = min_ == max_ ? 0 : clamp01((clamped(v) - min_) / (max_ - min_));
  if (reversed()) t = 1 - t;
  Vec2 p = r.center();
  p[a] = r.min()[a] + t * r.size()[a];
  return p;
}

void Slider::set_value_from_screen_point(Vec2 p) {
  Rect r = input_rect();
  const int a = axis();
  float length = r.size()[a];
  // An area without length gives no fraction, so the value stays as it is instead of dividing by
  // zero.
  if (length <= 0) return;
  float t = clamp01((p[a] - r.min()[a]) / length);
  set_normalized_value(reversed() ? 1 - t : t);
}

void Slider::on_pointer_down(PointerEvent& e) {
  Selectable::on_pointer_down(e);
  if (is_interactable()) set_value_from_screen_point(e.position);
}

void Slider::on_initialize_potential_drag(PointerEvent& e) { e.use_drag_threshold = false; }

void Slider::on_drag(PointerEvent& e) {
  if (is_interactable()) set_value_from_screen_point(e.position);
}

// Quietly clamps the stored value to the range; even if it is unchanged, set places the fill and
// handle.
void Slider::on_enable() { set(value_, false); }

void Slider::update_visuals() {
  const float t = normalized_value();
  const int a = axis();
  if (RectTransform* f = fill_rect.get()) {
    Vec2 lo(0), hi(1);
    // A reversed fill grows from the far end: at t = 0.3 it spans 0.7 to 1 and the handle sits at
    // 0.7. The fill's cross axis is stretched to 0..1, while the handle's cross-axis anchors are
    // left alone.
    if (reversed()) lo[a] = 1 - t;
    else hi[a] = t;
    f->anchor_min = lo;
    f->anchor_max = hi;
  }
  if (RectTransform* h = handle_rect.get()) {
    float at = reversed() ? 1 - t : t;
    h->anchor_min[a] = at;
    h->anchor_max[a] = at;
  }
}

}  // namespace sv::ui
