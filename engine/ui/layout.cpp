/*
 * Sizes and positions interface nodes in two walks over each active tree. The first goes from the
 * leaves up and lets fitters set their own node's size from its content; the second goes from the
 * root down and lets groups place their children inside the sizes now known. Groups write straight
 * into the children's RectTransforms, so a later step reads what an earlier one wrote. Marking a
 * scene dirty only records it in a shared set; laying the scene out clears the mark.
 */
#include "engine/ui/layout.h"

#include <set>

#include "engine/time/frame_loop.h"

#include <algorithm>
#include <cmath>

#include "engine/core/scene.h"
#include "engine/ui/scan.h"

namespace sv::ui {
namespace {

// Rounds up, so 7 items in rows of 3 need 3 rows; a divisor of 0 or less gives back a.
int ceil_div(int a, int b) { return b > 0 ? (a + b - 1) / b : a; }

// Cells that fit along an axis of the given inner size; every cell when the pitch is 0.
int cells_fitting(float inner, float cell, float spacing, int n) {
  float pitch = cell + spacing;
  if (pitch <= 0) return std::max(n, 1);
  // The last cell has no spacing after it, so one spacing is added to the room: 320 with cells of
  // 100 and gaps of 10 gives 330 / 110 = 3. The small addend keeps rounding from losing a cell
  // that fits exactly.
  return std::max(1, static_cast<int>(std::floor((inner + spacing + 0.001f) / pitch)));
}

// Children go first because a fitter on the parent measures its group by the sizes the children
// have at that moment.
void fit_bottom_up(Node& n) {
  if (!n.active_in_hierarchy()) return;
  for (std::size_t i = 0; i < n.child_count(); ++i) fit_bottom_up(*n.child(i));
  detail::for_each_enabled<ContentSizeFitter>(n, [](ContentSizeFitter& f) { f.apply(); });
}

// The node's groups run before the descent, since a child's own group divides the size its parent
// has just given it.
void place_top_down(Node& n) {
  if (!n.active_in_hierarchy()) return;
  detail::for_each_enabled<LayoutGroup>(n, [](LayoutGroup& g) { g.apply(); });
  for (std::size_t i = 0; i < n.child_count(); ++i) place_top_down(*n.child(i));
}

}  // namespace

float preferred_size_of(const RectTransform& r, int axis) {
  if (const LayoutElement* e = detail::first_enabled<LayoutElement>(r.node())) {
    float p = axis == 0 ? e->preferred_width : e->preferred_height;
    // A negative preference counts as unset and falls through to the current size; 0 is a real
    // preference.
    if (p >= 0) return p;
  }
  return r.size()[axis];
}

std::vector<RectTransform*> LayoutGroup::layout_children() const {
  std::vector<RectTransform*> out;
  for (std::size_t i = 0; i < node().child_count(); ++i) {
    Node* c = node().child(i);
    if (!c->active_in_hierarchy() || c->destroy_pending()) continue;
    RectTransform* r = detail::first<RectTransform>(*c);
    if (!r) continue;
    if (const LayoutElement* e = detail::first_enabled<LayoutElement>(*c); e && e->ignore_layout) continue;
    out.push_back(r);
  }
  return out;
}

// Pins the child to the parent's top left corner, with pos measured right or down to the child's
// near edge. With both anchors equal, size_delta is the size itself. For pos 10, size 40 and pivot
// 0.5 the anchored position is 30 across, or -30 down, as y grows upwards.
void LayoutGroup::set_child_along_axis(RectTransform& child, int axis, float pos, float size) {
  if (axis == 0) {
    child.anchor_min.x = child.anchor_max.x = 0;
    child.size_delta.x = size;
    child.anchored_position.x = pos + size * child.pivot.x;
  } else {
    child.anchor_min.y = child.anchor_max.y = 1;
    child.size_delta.y = size;
    child.anchored_position.y = -pos - size * (1 - child.pivot.y);
  }
}

float LayoutGroup::alignment_on_axis(int axis) const {
  int a = static_cast<int>(child_alignment);
  // The values run in rows of three, so 5 gives 1 across (far edge) and 0.5 down (middle). The
  // division by 3 must stay an integer one.
  return axis == 0 ? (a % 3) * 0.5f : (a / 3) * 0.5f;
}

float LayoutGroup::start_offset(int axis, float required) const {
  const RectTransform* self = detail::first<RectTransform>(node());
  float size = self ? self->size()[axis] : 0;
  float available = size - static_cast<float>(axis == 0 ? padding.horizontal() : padding.vertical());
  // With size 300, padding 10 on both sides, 200 required and alignment 0.5, the start is 10 + 80
  // * 0.5 = 50. Content larger than the room makes the difference negative, so centred content
  // sticks out on both sides.
  return static_cast<float>(axis == 0 ? padding.left : padding.top) + (available - required) * alignment_on_axis(axis);
}

// ---- grid ------------------------------------------------------------------------------

void GridLayoutGroup::apply() {
  RectTransform* self = detail::first<RectTransform>(node());
  if (!self) return;
  auto kids = layout_children();
  const int n = static_cast<int>(kids.size());
  // Past this point n is at least 1, which the clamps below need for their upper bound.
  if (n == 0) return;
  const Vec2 size = self->size();
  int cx = 1, cy = 1;
  if (constraint == GridConstraint::fixed_column_count) {
    cx = std::max(1, constraint_count);
    cy = ceil_div(n, cx);
  } else if (constraint == GridConstraint::fixed_row_count) {
    cy = std::max(1, constraint_count);
    cx = ceil_div(n, cy);
  } else {
    cx = cells_fitting(size.x - padding.horizontal(), cell_size.x, spacing.x, n);
    cy = cells_fitting(size.y - padding.vertical(), cell_size.y, spacing.y, n);
  }
  int per_main, ax, ay;
  if (start_axis == GridAxis::horizontal) {
    per_main = cx;
    // Only the cells in use count for alignment: with room for 5 columns, 3 children in a
    // horizontal grid give ax = 3 and ay = 1, so those three are centred rather than a block of
    // five.
    ax = std::clamp(cx, 1, n);
    ay = std::clamp(cy, 1, ceil_div(n, per_main));
  } else {
    per_main = cy;
    ay = std::clamp(cy, 1, n);
    ax = std::clamp(cx, 1, ceil_div(n, per_main));
  }
  Vec2 required(ax * cell_size.x + (ax - 1) * spacing.x, ay * cell_size.y + (ay - 1) * spacing.y);
  Vec2 start(start_offset(0, required.x), start_offset(1, required.y));
  const int corner = static_cast<int>(start_corner);
  for (int i = 0; i < n; ++i) {
    // With 3 per line, child 3 lands in column 0 of row 1 when filling horizontally, and in column
    // 1 of row 0 when filling vertically.
    int px = start_axis == GridAxis::horizontal ? i % per_main : i / per_main;
    int py = start_axis == GridAxis::horizontal ? i / per_main : i % per_main;
    // Odd corners mirror the columns and corners 2 and 3 mirror the rows, within the used block.
    if (corner % 2 == 1) px = ax - 1 - px;
    if (corner / 2 == 1) py = ay - 1 - py;
    set_child_along_axis(*kids[i], 0, start.x + (cell_size.x + spacing.x) * px, cell_size.x);
    set_child_along_axis(*kids[i], 1, start.y + (cell_size.y + spacing.y) * py, cell_size.y);
  }
}

float GridLayoutGroup::preferred_size(int axis) const {
  const int n = static_cast<int>(layout_children().size());
  int count;
  if (axis == 0) {
    if (constraint == GridConstraint::fixed_column_count) count = std::max(1, constraint_count);
    else if (constraint == GridConstraint::fixed_row_count) count = ceil_div(n, std::max(1, constraint_count));
    else count = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(n))));
    count = std::min(count, n);
    return padding.horizontal() + (count > 0 ? count * (cell_size.x + spacing.x) - spacing.x : 0.0f);
  }
  if (constraint == GridConstraint::fixed_column_count) count = ceil_div(n, std::max(1, constraint_count));
  else if (constraint == GridConstraint::fixed_row_count) count = std::min(n, std::max(1, constraint_count));
  else {
    // The height depends on the current width, so the width has to be settled first;
    // ContentSizeFitter::apply handles axis 0 before axis 1 for this.
    const RectTransform* self = detail::first<RectTransform>(node());
    float width = self ? self->size().x : 0;
    count = ceil_div(n, cells_fitting(width - padding.horizontal(), cell_size.x, spacing.x, n));
  }
  return padding.vertical() + (count > 0 ? count * (cell_size.y + spacing.y) - spacing.y : 0.0f);
}

// ---- rows and columns ------------------------------------------------------------------

void LinearLayoutGroup::apply() {
  RectTransform* self = detail::first<RectTransform>(node());
  if (!self) return;
  auto kids = layout_children();
  const int n = static_cast<int>(kids.size());
  if (n == 0) return;
  const Vec2 size = self->size();
  for (int axis = 0; axis < 2; ++axis) {
    const bool control = axis == 0 ? child_control_width : child_control_height;
    const bool expand = axis == 0 ? child_force_expand_width : child_force_expand_height;
    const float pad_start = static_cast<float>(axis == 0 ? padding.left : padding.top);
    const float available = size[axis] - static_cast<float>(axis == 0 ? padding.horizontal() : padding.vertical());
    const float align = alignment_on_axis(axis);
    if (axis == axis_) {
      float total = spacing * static_cast<float>(n - 1);
      for (auto* k : kids) total += preferred_size_of(*k, axis);
      float surplus = available - total;
      float pos = pad_start, extra = 0;
      // Expansion only shares out spare room and never shrinks a child. With 300 available and
      // three children of 60 spaced by 10, the surplus is 100: each slot grows by a third of it,
      // or else the row shifts by 100 times the alignment.
      if (expand && surplus > 0) extra = surplus / static_cast<float>(n);
      else pos += surplus * align;
      for (auto* k : kids) {
        float slot = preferred_size_of(*k, axis) + extra;
        if (control) {
          set_child_along_axis(*k, axis, pos, slot);
        } else {
          // A child whose size is not controlled keeps it and is aligned inside its slot: 60 in a
          // slot of 100, centred, starts 20 in.
          float own = k->size()[axis];
          set_child_along_axis(*k, axis, pos + (slot - own) * align, own);
        }
        pos += slot + spacing;
      }
    } else {
      for (auto* k : kids) {
        // Across the line, a controlled child fills the room when expanding and is otherwise
        // capped at it; an uncontrolled one may overflow.
        float s = control ? (expand ? available : std::min(available, preferred_size_of(*k, axis))) : k->size()[axis];
        set_child_along_axis(*k, axis, pad_start + (available - s) * align, s);
      }
    }
  }
}

float LinearLayoutGroup::preferred_size(int axis) const {
  auto kids = layout_children();
  float pad = static_cast<float>(axis == 0 ? padding.horizontal() : padding.vertical());
  if (kids.empty()) return pad;
  float v = 0;
  for (auto* k : kids) {
    float p = preferred_size_of(*k, axis);
    v = axis == axis_ ? v + p : std::max(v, p);
  }
  // The early return for an empty list keeps this unsigned subtraction from wrapping.
  if (axis == axis_) v += spacing * static_cast<float>(kids.size() - 1);
  return pad + v;
}

// ---- fitter ----------------------------------------------------------------------------

void ContentSizeFitter::apply() {
  RectTransform* self = detail::first<RectTransform>(node());
  if (!self) return;
  const LayoutGroup* group = detail::first_enabled<LayoutGroup>(node());
  for (int axis = 0; axis < 2; ++axis) {
    FitMode mode = axis == 0 ? horizontal_fit : vertical_fit;
    if (mode == FitMode::unconstrained) continue;
    // Without an enabled group, the node's own LayoutElement decides, or else its size stays as it
    // is.
    float size = group ? group->preferred_size(axis) : preferred_size_of(*self, axis);
    self->set_size_with_current_anchors(axis, size);
  }
}

void update_layout(Node& root) {
  fit_bottom_up(root);
  place_top_down(root);
}

namespace {
// Scenes with a pending mark (by address; a scene clears its entry when laid out).
std::set<const Scene*>& dirty_scenes() {
  static std::set<const Scene*> s;
  return s;
}
}  // namespace

void update_layout(Scene& scene) {
  // Cleared before the walk, so a mark set while laying out survives for the next time.
  dirty_scenes().erase(&scene);
  for (Node* r : scene.roots()) update_layout(*r);
}

void mark_layout_dirty(Node& node) { dirty_scenes().insert(&node.scene()); }

bool layout_dirty(const Scene& scene) { return dirty_scenes().count(&scene) != 0; }

void attach_layout_phase(FrameLoop& loop) {
  // The scene is asked for at each run, so the phase follows a change of scene. It lays out
  // whether or not a mark is set, and holds the loop by reference.
  loop.set_ui_phase([&loop] { update_layout(loop.scene()); });
}

}  // namespace sv::ui
