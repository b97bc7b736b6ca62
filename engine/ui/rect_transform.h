// Rectangles of the interface.
//
// Screen space is pixels with the origin at the bottom-left and Y up (engine/platform
// screen.h); every rectangle here uses the same orientation: anchor (0, 0) is a parent's
// bottom-left corner, (1, 1) its top-right.
//
// A RectTransform places its node's rectangle inside the parent node's RectTransform, or
// inside the screen when the parent has none. A root Canvas (one with no Canvas above)
// always covers the whole screen, whatever its own fields say. Of the node's Transform only
// the local scale (x, y) counts, applied around the pivot; rotation is not supported and the
// Transform's position is not used: move interface nodes with anchored_position or
// set_local_position.
#pragma once
#include <optional>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace sv::ui {

struct Rect {
  float x = 0, y = 0;  // bottom-left corner
  float width = 0, height = 0;

  Vec2 min() const { return {x, y}; }
  Vec2 max() const { return {x + width, y + height}; }
  Vec2 size() const { return {width, height}; }
  Vec2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  bool contains(Vec2 p) const { return p.x >= x && p.y >= y && p.x <= x + width && p.y <= y + height; }
  static Rect from_min_max(Vec2 lo, Vec2 hi) { return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y}; }
  bool operator==(const Rect&) const = default;
};

// Maps a rectangle's local space to the screen: screen = origin + scale * local.
struct RectSpace {
  Vec2 origin{0};
  Vec2 scale{1};
  Vec2 to_screen(Vec2 local) const { return origin + scale * local; }
  Vec2 to_local(Vec2 screen) const;  // a zero scale maps everything to 0
  Rect to_screen(const Rect& local) const;
};

class RectTransform : public Component {
 public:
  Vec2 anchor_min{0.5f};
  Vec2 anchor_max{0.5f};
  Vec2 pivot{0.5f};
  Vec2 size_delta{100, 100};
  Vec2 anchored_position{0};

  // Edges relative to the anchors: lower-left and upper-right.
  Vec2 offset_min() const { return anchored_position - size_delta * pivot; }
  Vec2 offset_max() const { return anchored_position + size_delta * (Vec2(1) - pivot); }
  void set_offset_min(Vec2 v);
  void set_offset_max(Vec2 v);

  // The rectangle in its own local space (the pivot at the origin).
  Rect rect() const;
  Vec2 size() const { return rect().size(); }
  // The pivot's position in the parent's local space.
  Vec2 local_position() const;
  void set_local_position(Vec2 p);
  // Sets the rectangle's size along one axis (0 = x, 1 = y), keeping the anchors.
  void set_size_with_current_anchors(int axis, float size);

  RectSpace space() const;         // own local space -> screen (own scale included)
  RectSpace parent_space() const;  // parent's local space -> screen
  Rect parent_rect() const;        // the parent's rectangle in its local space (or the screen)
  Rect screen_rect() const;
  Vec2 screen_center() const { return screen_rect().center(); }
  Vec2 screen_position() const { return space().origin; }  // the pivot, on screen
  Vec2 screen_to_local(Vec2 screen) const { return space().to_local(screen); }
  Vec2 local_to_screen(Vec2 local) const { return space().to_screen(local); }
  bool contains_screen_point(Vec2 p) const { return screen_rect().contains(p); }

  RectTransform* parent_rect_transform() const;
  bool is_screen_root() const;  // a root Canvas: sized by the screen

  // Handler "SetActive": (de)activates the node, the usual binding of a close button.
  void set_active(bool active);

  // One step of the computation: this rectangle inside a parent rectangle `parent_rect`
  // whose local space maps to the screen by `parent_space` (the screen itself for a root
  // canvas). Out: the pivot's position in the parent's space, the own rectangle and space.
  void place(const RectSpace& parent_space, const Rect& parent_rect, bool screen_root, Vec2& local, Rect& rect,
             RectSpace& space) const;

  // Everything above computed in one walk up the tree.
  struct Resolved {
    RectSpace parent_space;
    Rect parent_rect;
    Vec2 local_position{0};
    Rect rect;
    RectSpace space;
  };
  Resolved resolve() const;
};

// The node's RectTransform, added when missing.
RectTransform& add_rect(Node& node);
// Where a tap on this widget lands: the centre of its screen rectangle, after laying the
// interface out (none without a RectTransform).
std::optional<Vec2> screen_center(const Node& node);

}  // namespace sv::ui
