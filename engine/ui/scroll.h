// Scroll views.
//
// ScrollRect moves its content rectangle (a child of the viewport) when dragged or
// scrolled. Every move of the content goes through the virtual
// set_content_anchored_position, so a subclass can veto or reshape moves (a pinch-zoom
// viewer ignores them while two fingers are down). A subclass that overrides update must
// call ScrollRect::update for inertia and the elastic return.
//
// PagedScrollView treats the content's active children as pages: released, it glides to
// the page nearest the viewport's centre; go_to_page sends it to a page by index.
#pragma once
#include "engine/core/component.h"
#include "engine/core/event_list.h"
#include "engine/ui/enum_field.h"
#include "engine/ui/event_system.h"
#include "engine/ui/rect_transform.h"

namespace sv::ui {

enum class MovementType { unrestricted, elastic, clamped };

class ScrollRect : public Component, public DragHandler, public ScrollHandler {
 public:
  Ref<RectTransform> content;
  Ref<RectTransform> viewport;  // null: this node's own rectangle
  bool horizontal = true;
  bool vertical = true;
  MovementType movement_type = MovementType::elastic;
  float elasticity = 0.1f;  // seconds to settle back after an overshoot
  bool inertia = true;
  float deceleration_rate = 0.135f;  // velocity kept per second
  float scroll_sensitivity = 1;     // pixels per wheel unit

  // The content move. The base version stores the position in the content.
  virtual void set_content_anchored_position(Vec2 position);

  RectTransform* view_rect_transform() const;
  Rect view_screen_rect() const;
  Vec2 velocity() const { return velocity_; }
  void stop_movement() { velocity_ = Vec2(0); }
  bool dragging() const { return dragging_; }
  // 0..1 per axis: 0 shows the content's left / bottom end, 1 its right / top end.
  Vec2 normalized_position() const;
  void set_normalized_position(Vec2 p);

  void on_initialize_potential_drag(PointerEvent& e) override;
  void on_begin_drag(PointerEvent& e) override;
  void on_drag(PointerEvent& e) override;
  void on_end_drag(PointerEvent& e) override;
  void on_scroll(PointerEvent& e) override;
  void update() override;
  void on_disable() override;

 protected:
  // The move (content-parent units) that brings the content back inside its bounds after
  // it has been shifted by `shift`.
  Vec2 overshoot_correction(Vec2 shift = Vec2(0)) const;
  // Screen pixels to the content parent's units.
  Vec2 screen_to_content_units(Vec2 screen_delta) const;
  Vec2 axis_mask() const { return {horizontal ? 1.0f : 0.0f, vertical ? 1.0f : 0.0f}; }

  bool dragging_ = false;
  Vec2 pointer_start_{0};
  Vec2 content_start_{0};
  Vec2 velocity_{0};
  Vec2 previous_position_{0};
  bool have_previous_ = false;
};

class PagedScrollView : public ScrollRect {
 public:
  PagedScrollView() {
    inertia = false;
    movement_type = MovementType::unrestricted;
  }
  int starting_page = 0;
  float snap_speed = 10;  // per second: how fast the content glides to the page
  EventList on_page_changed;  // int: the new page

  int page_count() const;
  int current_page() const { return current_; }
  // Glides to the page (clamped to the pages there are); the page change is reported at once.
  void go_to_page(int page);
  // Jumps there without gliding.
  void jump_to_page(int page);
  void next_page() { go_to_page(current_ + 1); }
  void previous_page() { go_to_page(current_ - 1); }
  int nearest_page() const;
  bool snapping() const { return snapping_; }

  void start() override;
  void update() override;
  void on_begin_drag(PointerEvent& e) override;
  void on_end_drag(PointerEvent& e) override;

 private:
  // The content position that centres the page in the viewport along the scroll axis.
  Vec2 target_for(int page) const;
  void set_current(int page);
  int current_ = 0;
  bool snapping_ = false;
  Vec2 target_{0};
};

}  // namespace sv::ui

namespace sv {
SV_UI_ENUM_CODEC(ui::MovementType, {ui::MovementType::unrestricted, "Unrestricted"},
                 {ui::MovementType::elastic, "Elastic"}, {ui::MovementType::clamped, "Clamped"})
}  // namespace sv
