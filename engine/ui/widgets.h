// Buttons, toggles and sliders.
//
// Widgets carry EventList fields (bindings authored in the screen file) and invoke them with
// their value: Button.onClick with nothing, Toggle.onValueChanged with the new bool,
// Slider.onValueChanged with the new float. A widget reacts to pointers only while it is
// interactable, active and enabled, and every CanvasGroup above it is interactable; a
// non-interactable widget still takes the press, so what lies below it gets nothing.
#pragma once
#include <vector>

#include "engine/core/component.h"
#include "engine/core/event_list.h"
#include "engine/ui/enum_field.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace sv {
// Registers the controls (engine/ui/register.cpp); it reads their stored state directly.
void register_ui_control_types();
}

namespace sv::ui {

class Selectable : public Component, public PointerDownHandler, public PointerUpHandler {
 public:
  bool interactable = true;
  void set_interactable(bool v) { interactable = v; }
  // interactable, active and enabled, and allowed by the CanvasGroups above.
  bool is_interactable() const;
  // A pointer went down on it and has not been released (for the renderer's press look).
  bool is_pressed() const { return pressed_ > 0; }

  void on_pointer_down(PointerEvent& e) override;
  void on_pointer_up(PointerEvent& e) override;

 protected:
  void on_disable() override { pressed_ = 0; }

 private:
  int pressed_ = 0;
};

class Button : public Selectable, public PointerClickHandler {
 public:
  EventList on_click;
  // What a click does, without a pointer (does nothing unless interactable).
  void press();
  void on_pointer_click(PointerEvent& e) override;
};

class Toggle;

// At most one toggle of the group is on; with allow_switch_off false, exactly one once any
// toggle is registered and the group has started.
class ToggleGroup : public Component {
 public:
  bool allow_switch_off = false;

  bool any_toggles_on() const;
  std::vector<Toggle*> active_toggles() const;  // registered toggles that are on
  Toggle* first_active_toggle() const;
  const std::vector<Ref<Toggle>>& toggles() const { return toggles_; }
  void set_all_toggles_off();  // ignores allow_switch_off; notifies
  void set_allow_switch_off(bool v) { allow_switch_off = v; }
  // Keeps one toggle on (when switch-off is not allowed) and no more than one.
  void ensure_valid_state();

  void start() override { ensure_valid_state(); }

 private:
  friend class Toggle;
  void register_toggle(Toggle& t);
  void unregister_toggle(Toggle& t);
  void notify_toggle_on(Toggle& t, bool send_callback);
  std::vector<Ref<Toggle>> toggles_;
};

class Toggle : public Selectable, public PointerClickHandler {
 public:
  EventList on_value_changed;  // bool
  Ref<Graphic> graphic;        // the check mark: enabled while on

  bool is_on() const { return is_on_; }
  // Turning on switches the others of the group off (their events first); turning off the
  // only one on in a group without switch-off does nothing.
  void set_is_on(bool on) { set(on, true); }
  void set_is_on_without_notify(bool on) { set(on, false); }
  void toggle() { set_is_on(!is_on_); }

  ToggleGroup* group() const { return group_.get(); }
  void set_group(ToggleGroup* group);

  void on_pointer_click(PointerEvent& e) override;
  void on_enable() override;
  void on_disable() override;
  void on_destroy() override;

 private:
  friend void sv::register_ui_control_types();
  void set(bool on, bool send_callback);
  void update_graphic();
  ToggleGroup* live_group() const;
  bool is_on_ = false;
  Ref<ToggleGroup> group_;
  Ref<ToggleGroup> registered_;
};

enum class SliderDirection { left_to_right, right_to_left, bottom_to_top, top_to_bottom };

class Slider : public Selectable, public DragHandler {
 public:
  EventList on_value_changed;  // float
  SliderDirection direction = SliderDirection::left_to_right;
  Ref<RectTransform> fill_rect;    // anchored to cover 0..value
  Ref<RectTransform> handle_rect;  // anchored at value

  float value() const { return value_; }
  // Clamped to [min, max] (rounded with whole numbers); notifies when the value changes.
  void set_value(float v) { set(v, true); }
  void set_value_without_notify(float v) { set(v, false); }
  float normalized_value() const;
  void set_normalized_value(float t);

  float min_value() const { return min_; }
  float max_value() const { return max_; }
  bool whole_numbers() const { return whole_; }
  // Changing the range or stepping re-clamps the value, and notifies if that moved it.
  void set_min_value(float v);
  void set_max_value(float v);
  void set_whole_numbers(bool v);

  // The rectangle a pointer position is read along: the handle's parent, else the fill's
  // parent, else the slider's own rectangle (screen).
  Rect input_rect() const;
  // Where a press sets the given value (the script runner slides there).
  Vec2 screen_point_for_value(float v) const;
  // Sets the value from a screen position (what a press or drag does).
  void set_value_from_screen_point(Vec2 p);

  void on_pointer_down(PointerEvent& e) override;
  void on_initialize_potential_drag(PointerEvent& e) override;
  void on_drag(PointerEvent& e) override;
  void on_enable() override;

 private:
  friend void sv::register_ui_control_types();
  void set(float v, bool send_callback);
  float clamped(float v) const;
  void update_visuals();
  int axis() const;
  bool reversed() const;
  float min_ = 0;
  float max_ = 1;
  bool whole_ = false;
  float value_ = 0;
};

}  // namespace sv::ui

namespace sv {
SV_UI_ENUM_CODEC(ui::SliderDirection, {ui::SliderDirection::left_to_right, "LeftToRight"},
                 {ui::SliderDirection::right_to_left, "RightToLeft"},
                 {ui::SliderDirection::bottom_to_top, "BottomToTop"},
                 {ui::SliderDirection::top_to_bottom, "TopToBottom"})
}  // namespace sv
