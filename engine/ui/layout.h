// Automatic layout: grid and row groups place their node's active children, a
// ContentSizeFitter sizes its node to what its group needs.
//
// update_layout runs in two passes over the active nodes: fitters bottom-up, then groups
// top-down. The event system runs it before every dispatch and the frame's UI phase
// (attach_layout_phase) before drawing, so the backend only reads; code that reads a
// laid-out position right after adding children may run it too. Code that changes what a
// layout holds (new buttons in a menu) marks it with mark_layout_dirty instead of toggling
// nodes to force a rebuild.
//
// Placed children get their anchors set to the parent's top-left corner, their size_delta
// to the cell size and their anchored_position to the cell's place (their own pivot kept).
// Sizes: a child's preferred size is its LayoutElement's preferred size, if set, else its
// current size. Minimum sizes are not modelled: MinSize fitting uses the preferred size.
#pragma once
#include "engine/core/component.h"
#include "engine/core/fwd.h"
#include "engine/ui/enum_field.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace sv {
class FrameLoop;
}

namespace sv::ui {

struct RectOffset {
  int left = 0, right = 0, top = 0, bottom = 0;
  int horizontal() const { return left + right; }
  int vertical() const { return top + bottom; }
  static void reflect(Fields<RectOffset>& f) {
    f.field("left", &RectOffset::left).field("right", &RectOffset::right);
    f.field("top", &RectOffset::top).field("bottom", &RectOffset::bottom);
  }
};

class LayoutElement : public Component {
 public:
  bool ignore_layout = false;
  float preferred_width = -1;  // below 0: not set
  float preferred_height = -1;
};

class LayoutGroup : public Component {
 public:
  RectOffset padding;
  TextAnchor child_alignment = TextAnchor::upper_left;

  // Places the children inside this node's current rectangle.
  virtual void apply() = 0;
  // What the children need along an axis (0 = x, 1 = y), padding included.
  virtual float preferred_size(int axis) const = 0;

  // The active children with a RectTransform and without ignore_layout, in sibling order.
  std::vector<RectTransform*> layout_children() const;

 protected:
  // Places a child along one axis: pos from the parent's left (x) or top (y) edge.
  static void set_child_along_axis(RectTransform& child, int axis, float pos, float size);
  float alignment_on_axis(int axis) const;
  float start_offset(int axis, float required) const;
};

enum class GridCorner { upper_left, upper_right, lower_left, lower_right };
enum class GridAxis { horizontal, vertical };
enum class GridConstraint { flexible, fixed_column_count, fixed_row_count };

class GridLayoutGroup : public LayoutGroup {
 public:
  Vec2 cell_size{100, 100};
  Vec2 spacing{0};
  GridCorner start_corner = GridCorner::upper_left;
  GridAxis start_axis = GridAxis::horizontal;
  GridConstraint constraint = GridConstraint::flexible;
  int constraint_count = 2;

  void apply() override;
  float preferred_size(int axis) const override;
};

// A row (horizontal) or column (vertical) of children.
class LinearLayoutGroup : public LayoutGroup {
 public:
  float spacing = 0;
  bool child_control_width = false;
  bool child_control_height = false;
  bool child_force_expand_width = true;
  bool child_force_expand_height = true;

  void apply() override;
  float preferred_size(int axis) const override;

 protected:
  explicit LinearLayoutGroup(int axis) : axis_(axis) {}

 private:
  int axis_;
};

class HorizontalLayoutGroup : public LinearLayoutGroup {
 public:
  HorizontalLayoutGroup() : LinearLayoutGroup(0) {}
};

class VerticalLayoutGroup : public LinearLayoutGroup {
 public:
  VerticalLayoutGroup() : LinearLayoutGroup(1) {}
};

enum class FitMode { unconstrained, min_size, preferred_size };

class ContentSizeFitter : public Component {
 public:
  FitMode horizontal_fit = FitMode::unconstrained;
  FitMode vertical_fit = FitMode::unconstrained;
  void apply();
};

// A child's preferred size along an axis (LayoutElement, else its current size).
float preferred_size_of(const RectTransform& r, int axis);

void update_layout(Scene& scene);
void update_layout(Node& root);

// Asks for the layout holding `node` to be rebuilt; the next UI phase (or update_layout of
// its scene) does it.
void mark_layout_dirty(Node& node);
// Whether a mark is waiting for the scene's next layout.
bool layout_dirty(const Scene& scene);
// Makes the loop's UI phase lay out its current scene every frame.
void attach_layout_phase(FrameLoop& loop);

}  // namespace sv::ui

namespace sv {
SV_UI_ENUM_CODEC(ui::GridCorner, {ui::GridCorner::upper_left, "UpperLeft"}, {ui::GridCorner::upper_right, "UpperRight"},
                 {ui::GridCorner::lower_left, "LowerLeft"}, {ui::GridCorner::lower_right, "LowerRight"})
SV_UI_ENUM_CODEC(ui::GridAxis, {ui::GridAxis::horizontal, "Horizontal"}, {ui::GridAxis::vertical, "Vertical"})
SV_UI_ENUM_CODEC(ui::GridConstraint, {ui::GridConstraint::flexible, "Flexible"},
                 {ui::GridConstraint::fixed_column_count, "FixedColumnCount"},
                 {ui::GridConstraint::fixed_row_count, "FixedRowCount"})
SV_UI_ENUM_CODEC(ui::FitMode, {ui::FitMode::unconstrained, "Unconstrained"}, {ui::FitMode::min_size, "MinSize"},
                 {ui::FitMode::preferred_size, "PreferredSize"})
}  // namespace sv
