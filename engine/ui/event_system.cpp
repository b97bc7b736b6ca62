/*
 * Turns touches, mouse, wheel and keystrokes into calls on handler components. attach_event_system
 * runs process as a poller in each frame, and process updates the layout first so that hits are
 * tested against current rectangles. A pointer keeps its state from press to release: press picks
 * the receivers, and move and release keep to them even when the pointer has left their area.
 * Handlers can change anything, so pointer state is stored or erased before the events that depend
 * on it go out. Keyboard focus is a single pointer shared by the whole process.
 */
#include "engine/ui/event_system.h"

#include <set>

#include "engine/core/scene.h"
#include "engine/platform/input.h"
#include "engine/time/frame_loop.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"

namespace sv::ui {
namespace {

bool takes_hit(const DrawItem& item, Vec2 p) {
  if (!item.graphic->raycast_target || !item.blocks_raycasts || !item.graphic->rect_transform()) return false;
  if (!item.rect.contains(p) || (item.clip && !item.clip->contains(p))) return false;
  // The flags and rectangles only rule graphics out; the graphic itself has the last word.
  return item.graphic->raycast(p);
}

template <class H>
bool handles(const Node& n) {
  for (std::size_t i = 0; i < n.component_count(); ++i) {
    Component* c = n.component(i);
    if (c->is_active_and_enabled() && !c->destroy_pending() && dynamic_cast<H*>(c)) return true;
  }
  return false;
}

// Lets events bubble up: the nearest node with an active handler wins, starting with `from`
// itself, so a press on a label inside a button reaches the button.
template <class H>
Node* find_receiver(Node* from) {
  for (Node* n = from; n; n = n->parent())
    if (handles<H>(*n)) return n;
  return nullptr;
}

// Sends to every receiving component of the node; a handler may destroy anything.
template <class H>
void send(Node* node, PointerEvent& e, void (H::*method)(PointerEvent&)) {
  if (!node) return;
  // The targets are collected before the first call because handlers may add or remove components.
  // Each is checked again right before its turn, so one disabled by an earlier handler is skipped.
  std::vector<Ref<Component>> targets;
  for (std::size_t i = 0; i < node->component_count(); ++i) targets.emplace_back(node->component(i));
  for (auto& t : targets) {
    Component* c = t.get();
    if (!c || !c->is_active_and_enabled() || c->destroy_pending()) continue;
    if (H* h = dynamic_cast<H*>(c)) (h->*method)(e);
  }
}

KeyboardReceiver*& focused() {
  static KeyboardReceiver* f = nullptr;
  return f;
}

bool inside(const Node* n, const Node& root) {
  for (; n; n = n->parent())
    if (n == &root) return true;
  return false;
}

}  // namespace

// Uses the silent release, since on_focus_lost must not be called on an object that is being
// destroyed.
KeyboardReceiver::~KeyboardReceiver() { release_keyboard_focus(this); }

KeyboardReceiver* keyboard_focus() { return focused(); }

void set_keyboard_focus(KeyboardReceiver* r) {
  KeyboardReceiver* old = focused();
  if (old == r) return;
  // Stored before the old receiver is told, so on_focus_lost sees the new focus, and a focus it
  // sets itself is not overwritten.
  focused() = r;
  if (old) old->on_focus_lost();
}

void release_keyboard_focus(KeyboardReceiver* r) {
  if (focused() == r) focused() = nullptr;
}

Node* RaycastHit::node() const { return graphic ? &graphic->node() : nullptr; }

// Walks layers and items backwards, because draw order is back to front and the topmost hit must
// come first. raycast uses the same order and stops at the first hit.
std::vector<RaycastHit> raycast_all(const Scene& scene, Vec2 p) {
  std::vector<RaycastHit> hits;
  auto layers = canvases_in_draw_order(scene);
  for (auto l = layers.rbegin(); l != layers.rend(); ++l) {
    auto items = draw_list(**l);
    for (auto it = items.rbegin(); it != items.rend(); ++it)
      if (takes_hit(*it, p)) hits.push_back({it->graphic, *l});
  }
  return hits;
}

RaycastHit raycast(const Scene& scene, Vec2 p) {
  auto layers = canvases_in_draw_order(scene);
  for (auto l = layers.rbegin(); l != layers.rend(); ++l) {
    auto items = draw_list(**l);
    for (auto it = items.rbegin(); it != items.rend(); ++it)
      if (takes_hit(*it, p)) return {it->graphic, *l};
  }
  return {};
}

Node* EventSystem::press_receiver(int id) const {
  auto it = pointers_.find(id);
  return it == pointers_.end() ? nullptr : it->second.press.get();
}

Node* EventSystem::drag_receiver(int id) const {
  auto it = pointers_.find(id);
  return it == pointers_.end() ? nullptr : it->second.drag.get();
}

PointerEvent EventSystem::event_for(int id, const PointerState& s) const {
  PointerEvent e;
  e.pointer_id = id;
  e.position = s.position;
  e.press_position = s.press_position;
  e.dragging = s.dragging;
  e.use_drag_threshold = s.use_drag_threshold;
  e.press_hit = s.press_hit;
  return e;
}

void EventSystem::press(Scene& scene, int id, Vec2 position) {
  PointerState s;
  s.position = s.press_position = position;
  RaycastHit hit = raycast(scene, position);
  // Pressing outside the focused receiver's subtree ends its focus, and so does pressing where
  // nothing is hit, as inside() is false for null. This comes before the down event, whose handler
  // may then take the focus.
  if (KeyboardReceiver* k = focused(); k && !inside(hit.node(), k->keyboard_node())) set_keyboard_focus(nullptr);
  Node* down = nullptr;
  if (hit) {
    s.press_hit = hit.node();
    down = find_receiver<PointerDownHandler>(hit.node());
    // Without a down handler the click handler's node holds the press. A down handler on a nearer
    // node takes it instead, and a click handler further up then gets no click, because release
    // compares the two nodes.
    s.press = down ? down : find_receiver<PointerClickHandler>(hit.node());
    s.drag = find_receiver<DragHandler>(hit.node());
  }
  pointers_[id] = s;
  PointerEvent e = event_for(id, s);
  e.hit = s.press_hit;
  if (down) send(down, e, &PointerDownHandler::on_pointer_down);
  if (Node* drag = s.drag.get()) {
    send(drag, e, &DragHandler::on_initialize_potential_drag);
    // The handler may have changed the threshold flag in the event, so it is copied back. The
    // pointer is looked up again because a handler may have removed it.
    if (auto it = pointers_.find(id); it != pointers_.end()) it->second.use_drag_threshold = e.use_drag_threshold;
  }
}

void EventSystem::move(Scene& scene, int id, Vec2 position) {
  auto it = pointers_.find(id);
  if (it == pointers_.end()) return;
  PointerState s = it->second;
  Vec2 delta = position - s.position;
  s.position = position;
  it->second = s;
  // Without a drag receiver, or without movement, only the position is recorded.
  if (!s.drag || delta == Vec2(0)) return;

  PointerEvent e = event_for(id, s);
  e.delta = delta;
  e.hit = raycast(scene, position).node();
  // Measured from the press, not from the last position: with a threshold of 10, three moves of 4
  // in one direction start the drag on the third, at 12.
  if (!s.dragging && (!s.use_drag_threshold || glm::length(position - s.press_position) >= drag_threshold)) {
    s.dragging = e.dragging = true;
    Ref<Node> old_press = s.press;
    // A drag taken by another node, such as a list around a button, cancels the press: the button
    // gets its up event below but no click. If one node has both roles it keeps the press and can
    // still be clicked.
    if (s.press.get() != s.drag.get()) {
      s.press = nullptr;
      s.eligible_for_click = false;
    }
    pointers_[id] = s;
    send(s.drag.get(), e, &DragHandler::on_begin_drag);
    if (old_press && old_press.get() != s.drag.get()) send(old_press.get(), e, &PointerUpHandler::on_pointer_up);
  }
  if (s.dragging) send(s.drag.get(), e, &DragHandler::on_drag);
}

void EventSystem::release(Scene& scene, int id, Vec2 position, bool allow_click) {
  auto it = pointers_.find(id);
  if (it == pointers_.end()) return;
  PointerState s = it->second;
  // Erased before any handler runs, so handlers find the pointer gone, and a press they start
  // under the same id survives.
  pointers_.erase(it);
  s.position = position;
  PointerEvent e = event_for(id, s);
  RaycastHit hit = raycast(scene, position);
  e.hit = hit.node();
  Node* click_receiver = hit ? find_receiver<PointerClickHandler>(hit.node()) : nullptr;
  Ref<Node> press = s.press;
  if (press) send(press.get(), e, &PointerUpHandler::on_pointer_up);
  // A click needs the release to be over the node that was pressed; sliding off a button before
  // letting go gives none. click_receiver is only compared, never dereferenced, so the up handler
  // may have destroyed it.
  if (allow_click && s.eligible_for_click && press && press.get() == click_receiver)
    send(press.get(), e, &PointerClickHandler::on_pointer_click);
  if (s.dragging && s.drag) send(s.drag.get(), e, &DragHandler::on_end_drag);
}

void EventSystem::process(Scene& scene, const Input& in) {
  update_layout(scene);
  process_touches(scene, in);
  process_mouse(scene, in);
  // Each stroke goes to whoever has the focus then: an Enter that ends one edit leaves the
  // strokes after it to nobody.
  for (const Keystroke& k : in.keystrokes()) {
    // Key::back goes past the focused receiver to on_back, while escape gets there only when
    // nothing has the focus.
    if (KeyboardReceiver* r = focused(); r && k.key != Key::back) r->on_keystroke(k);
    else if ((k.key == Key::back || k.key == Key::escape) && on_back) on_back();
  }
  process_wheel(scene, in);
}

// Each finger by its phase; a finger gone without ending (its touch lost) is let go.
void EventSystem::process_touches(Scene& scene, const Input& in) {
  std::set<int> present;
  for (const Touch& t : in.touches()) {
    present.insert(t.id);
    const bool known = pointers_.count(t.id) != 0;
    switch (t.phase) {
      case TouchPhase::began:
        // A second start for a known finger means its end was never seen, so the old press is let
        // go without a click.
        if (known) release(scene, t.id, t.position, false);
        press(scene, t.id, t.position);
        break;
      case TouchPhase::moved:
      case TouchPhase::stationary:
        // A finger this system has not seen (process skipped a frame) is pressed now.
        if (!known) press(scene, t.id, t.position);
        else move(scene, t.id, t.position);
        break;
      case TouchPhase::ended:
        if (known) {
          // Delivers the last stretch of a drag before release ends it.
          move(scene, t.id, t.position);
          release(scene, t.id, t.position, true);
        }
        break;
      case TouchPhase::canceled:
        if (known) release(scene, t.id, t.position, false);
        break;
    }
  }
  // Collected first, because release erases from pointers_ and would upset the loop over it. The
  // mouse is left out, as it is not among the touches.
  std::vector<int> lost;
  for (auto& [id, s] : pointers_)
    if (id != kMousePointer && !present.count(id)) lost.push_back(id);
  for (int id : lost) release(scene, id, pointers_[id].position, false);
}

// The left button is the mouse's pointer.
void EventSystem::process_mouse(Scene& scene, const Input& in) {
  const Vec2 mouse = in.mouse_position();
  const bool mouse_known = pointers_.count(kMousePointer) != 0;
  if (in.mouse_button_down(MouseButton::left)) {
    if (mouse_known) release(scene, kMousePointer, mouse, false);
    press(scene, kMousePointer, mouse);
  } else if (in.mouse_button(MouseButton::left)) {
    // The button is held but its press was not seen, so it is pressed now.
    if (!mouse_known) press(scene, kMousePointer, mouse);
    else move(scene, kMousePointer, mouse);
  } else if (mouse_known) {
    move(scene, kMousePointer, mouse);
    // Clicks only if the button went up in this frame; a button merely found up ends the press
    // without one.
    release(scene, kMousePointer, mouse, in.mouse_button_up(MouseButton::left));
  }
}

// The wheel scrolls what lies under the mouse.
void EventSystem::process_wheel(Scene& scene, const Input& in) {
  if (in.wheel_delta() == 0) return;
  const Vec2 mouse = in.mouse_position();
  RaycastHit hit = raycast(scene, mouse);
  if (Node* receiver = hit ? find_receiver<ScrollHandler>(hit.node()) : nullptr) {
    PointerEvent e;
    e.pointer_id = kMousePointer;
    e.position = mouse;
    e.scroll_delta = in.wheel_delta();
    e.hit = hit.node();
    send(receiver, e, &ScrollHandler::on_scroll);
  }
}

void attach_event_system(FrameLoop& loop, EventSystem& events) {
  // The poller holds references, so `events` must live as long as the loop runs frames. The scene
  // is asked for each time, so set_scene takes effect here too. Latching comes first so that
  // process reads this frame's input.
  loop.add_poller([&loop, &events] {
    input().latch();
    events.process(loop.scene(), input());
  });
}

}  // namespace sv::ui
