// Pointer dispatch: presses, releases, clicks, drags and the wheel, delivered to the
// topmost interface element under the pointer.
//
// Each frame EventSystem::process takes the latched input. A press hit-tests the shown
// canvases (top layer first) and their raycast-target graphics front to back; inactive
// nodes, disabled graphics, hidden canvases, CanvasGroups that do not block raycasts, areas
// clipped by a RectMask2D and transparent pixels under an Image's alpha threshold are passed
// through. From the graphic hit, each event goes to the nearest node upwards that has an
// active, enabled component implementing the event's handler interface, and to every such
// component on that node:
//
//   pointer down   at the press
//   pointer up     at the release, to the node that got the press
//   click          at the release, when the pointer is released over the node that got the
//                  press (or a child of it whose click receiver it is) and no drag of
//                  another node took the pointer away
//   drag           begin once the pointer moved drag_threshold pixels from the press (at
//                  once when the receiver clears use_drag_threshold), then every move,
//                  end at the release. When the drag receiver is not the press receiver, the
//                  press receiver gets its pointer up then and no click follows (a button
//                  inside a scroll view)
//   scroll         the wheel, to the receiver under the mouse
//   keystrokes     to the one keyboard receiver that has the focus (a text field being
//                  edited), in order; a press anywhere outside the receiver's node takes the
//                  focus away first (the field ends its edit before the press is handled)
//   back           the system's back, or Escape while no field has the focus: on_back
//
// Any component may implement the interfaces (multiple inheritance):
//   class HoldButton : public sv::Component, public sv::ui::PointerDownHandler,
//                      public sv::ui::PointerUpHandler { ... };
// Fingers are pointers by touch id; the mouse's left button is pointer kMousePointer.
#pragma once
#include <functional>
#include <map>
#include <vector>

#include "engine/core/fwd.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/ui/fwd.h"

namespace sv {
class FrameLoop;
class Input;
struct Keystroke;
}  // namespace sv

namespace sv::ui {

constexpr int kMousePointer = -1;

struct PointerEvent {
  int pointer_id = 0;
  Vec2 position{0};        // screen pixels
  Vec2 delta{0};           // since the previous frame
  Vec2 press_position{0};
  float scroll_delta = 0;  // wheel, for on_scroll
  bool dragging = false;
  bool use_drag_threshold = true;  // a drag receiver may clear it when the drag is offered
  Ref<Node> hit;        // node of the graphic under the pointer now
  Ref<Node> press_hit;  // node of the graphic hit at the press
};

class PointerDownHandler {
 public:
  virtual ~PointerDownHandler() = default;
  virtual void on_pointer_down(PointerEvent& e) = 0;
};
class PointerUpHandler {
 public:
  virtual ~PointerUpHandler() = default;
  virtual void on_pointer_up(PointerEvent& e) = 0;
};
class PointerClickHandler {
 public:
  virtual ~PointerClickHandler() = default;
  virtual void on_pointer_click(PointerEvent& e) = 0;
};
class DragHandler {
 public:
  virtual ~DragHandler() = default;
  // At the press, before any movement: stop inertia, opt out of the threshold.
  virtual void on_initialize_potential_drag(PointerEvent&) {}
  virtual void on_begin_drag(PointerEvent&) {}
  virtual void on_drag(PointerEvent& e) = 0;
  virtual void on_end_drag(PointerEvent&) {}
};
class ScrollHandler {
 public:
  virtual ~ScrollHandler() = default;
  virtual void on_scroll(PointerEvent& e) = 0;
};

// What takes the keyboard while it has the focus (at most one at a time).
class KeyboardReceiver {
 public:
  virtual ~KeyboardReceiver();
  virtual Node& keyboard_node() = 0;  // a press inside it keeps the focus
  virtual void on_keystroke(const Keystroke& k) = 0;
  virtual void on_focus_lost() = 0;  // another took the focus, or a press fell outside
};
// Who has the keyboard; a platform with a soft keyboard shows it while there is one.
KeyboardReceiver* keyboard_focus();
// Takes the focus from the receiver that has it (its on_focus_lost runs first); null: nobody.
void set_keyboard_focus(KeyboardReceiver* r);
// Gives up the focus when `r` has it, without telling it (a receiver going away).
void release_keyboard_focus(KeyboardReceiver* r);

struct RaycastHit {
  Graphic* graphic = nullptr;
  Canvas* canvas = nullptr;  // the layer it was found in
  explicit operator bool() const { return graphic != nullptr; }
  Node* node() const;
};

// The topmost graphic that takes a press at a screen point.
RaycastHit raycast(const Scene& scene, Vec2 screen_point);
// Every graphic that would take it, topmost first.
std::vector<RaycastHit> raycast_all(const Scene& scene, Vec2 screen_point);

class EventSystem {
 public:
  float drag_threshold = 10;  // pixels
  // What the system's back does (the app's Back); called once for each, in process.
  std::function<void()> on_back;

  // One frame: lays the interface out, then dispatches this frame's touches, mouse and wheel.
  void process(Scene& scene, const Input& input);
  // Forgets every pointer without sending anything (a screen change).
  void reset() { pointers_.clear(); }

  bool pointer_down(int pointer_id) const { return pointers_.count(pointer_id) != 0; }
  Node* press_receiver(int pointer_id) const;  // null when none or released
  Node* drag_receiver(int pointer_id) const;

 private:
  struct PointerState {
    Vec2 position{0};
    Vec2 press_position{0};
    Ref<Node> press_hit;
    Ref<Node> press;
    Ref<Node> drag;
    bool dragging = false;
    bool eligible_for_click = true;
    bool use_drag_threshold = true;
  };
  PointerEvent event_for(int id, const PointerState& s) const;
  // The parts of process(), in its order (the keystrokes between mouse and wheel).
  void process_touches(Scene& scene, const Input& in);
  void process_mouse(Scene& scene, const Input& in);
  void process_wheel(Scene& scene, const Input& in);
  void press(Scene& scene, int id, Vec2 position);
  void move(Scene& scene, int id, Vec2 position);
  void release(Scene& scene, int id, Vec2 position, bool allow_click);

  std::map<int, PointerState> pointers_;
};

// Adds one first-phase poller that latches sv::input() and dispatches it to the loop's
// scene: use it instead of sv::latch_input_each_frame when the app has an interface.
void attach_event_system(FrameLoop& loop, EventSystem& events);

}  // namespace sv::ui
