// Drawing layers.
//
// A Canvas is a layer found by its node's name and shown or hidden by enabling its
// component, so its node (and everything's state below it) stays active. Layers draw in
// ascending sorting_order (equal orders: scene order), so the highest order is on top and
// receives pointer presses first. A Canvas inside another one draws inline with its parent
// unless override_sorting gives it its own place; hiding any Canvas hides all below it.
//
// Inside a layer graphics draw in hierarchy order, parent before children, earlier
// siblings first: later siblings are on top.
#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/fwd.h"
#include "engine/ui/rect_transform.h"

namespace sv {
}

namespace sv::ui {

class Graphic;

class Canvas : public Component {
 public:
  int sorting_order = 0;
  bool override_sorting = false;
  float scale_factor = 1;  // screen pixels per interface unit (root canvases)

  bool visible() const { return enabled(); }
  void set_visible(bool v) { set_enabled(v); }
  void show() { set_enabled(true); }
  void hide() { set_enabled(false); }

  bool is_root_canvas() const;  // no Canvas above it
  bool is_layer() const { return override_sorting || is_root_canvas(); }
  // Enabled, its node active, and every Canvas above it enabled.
  bool shown_in_hierarchy() const;
};

// Alpha, interactability and pointer blocking for a subtree.
class CanvasGroup : public Component {
 public:
  float alpha = 1;
  bool interactable = true;
  bool blocks_raycasts = true;
  bool ignore_parent_groups = false;

  void set_alpha(float a) { alpha = a; }
  void set_interactable(bool v) { interactable = v; }
  void set_blocks_raycasts(bool v) { blocks_raycasts = v; }
};

// Clips the graphics below it to its rectangle, for drawing and for pointer hits.
class RectMask2D : public Component {};

// The Canvas on the first node of that name (inactive nodes included), in scene order.
Canvas* find_canvas(const Scene& scene, std::string_view node_name);
Canvas* find_canvas(std::string_view node_name);  // in the active scene

// What a renderer reads. Shown layers, back to front.
std::vector<Canvas*> canvases_in_draw_order(const Scene& scene);

// One graphic as its layer draws it.
struct DrawItem {
  Graphic* graphic = nullptr;
  Rect rect;                 // on screen
  std::optional<Rect> clip;  // the RectMask2D rectangles above, intersected
  float alpha = 1;           // the CanvasGroup alphas above, multiplied
  bool blocks_raycasts = true;
};
// The enabled graphics on active nodes of one layer, back to front, computed in one walk.
std::vector<DrawItem> draw_list(const Canvas& layer);
std::vector<Graphic*> graphics_in_draw_order(const Canvas& layer);
// Product of the CanvasGroup alphas above (and on) the node.
float group_alpha(const Node& node);
bool groups_interactable(const Node& node);
bool groups_block_raycasts(const Node& node);
// The intersection of the RectMask2D rectangles above (and on) the node, on screen.
std::optional<Rect> clip_rect(const Node& node);

}  // namespace sv::ui
