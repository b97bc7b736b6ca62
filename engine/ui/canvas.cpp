/*
 * Turns the node tree into ordered draw lists. canvases_in_draw_order picks the layers, and
 * draw_list walks down one layer, handing rectangle, clip, alpha and pointer blocking from parent
 * to child. group_alpha, groups_block_raycasts and clip_rect work out the same inherited values
 * upwards from a single node, and draw_list starts a nested layer with them. Both directions must
 * follow the same rules, or a nested layer would look different from the same nodes drawn inline.
 */
#include "engine/ui/canvas.h"

#include <algorithm>

#include "engine/core/scene.h"
#include "engine/platform/screen.h"
#include "engine/ui/graphic.h"
#include "engine/ui/scan.h"

namespace sv::ui {

bool Canvas::is_root_canvas() const {
  for (const Node* n = node().parent(); n; n = n->parent())
    if (detail::first<Canvas>(*n)) return false;
  return true;
}

bool Canvas::shown_in_hierarchy() const {
  if (!is_active_and_enabled()) return false;
  for (const Node* n = node().parent(); n; n = n->parent())
    for (std::size_t i = 0; i < n->component_count(); ++i)
      if (auto* c = detail::as<Canvas>(n->component(i)); c && !c->destroy_pending() && !c->enabled()) return false;
  return true;
}

Canvas* find_canvas(const Scene& scene, std::string_view node_name) {
  Canvas* found = nullptr;
  for (Node* root : scene.roots()) {
    root->visit([&](Node& n) {
      if (found) return false;
      // A node of that name without a Canvas leaves `found` null, and the search goes on.
      if (n.name() == node_name) found = n.get_component<Canvas>();
      return !found;
    });
    if (found) break;
  }
  return found;
}

Canvas* find_canvas(std::string_view node_name) {
  Scene* s = Scene::active();
  return s ? find_canvas(*s, node_name) : nullptr;
}

std::vector<Canvas*> canvases_in_draw_order(const Scene& scene) {
  std::vector<Canvas*> layers;
  for (Node* root : scene.roots())
    root->visit([&](Node& n) {
      if (!n.active_in_hierarchy()) return false;
      for (std::size_t i = 0; i < n.component_count(); ++i) {
        auto* c = detail::as<Canvas>(n.component(i));
        if (!c || c->destroy_pending()) continue;
        if (!c->enabled()) return false;  // a hidden canvas hides everything below it
        if (c->is_layer()) layers.push_back(c);
      }
      return true;
    });
  // The sort must be stable: orders 5, 0, 5 become 0 and then the two 5s as the walk met them.
  std::stable_sort(layers.begin(), layers.end(),
                   [](const Canvas* a, const Canvas* b) { return a->sorting_order < b->sorting_order; });
  return layers;
}

namespace {

// What a node hands down to its children. Each call of walk works on its own copy, so siblings do
// not affect each other. An empty clip means unclipped, unlike a rectangle of zero size, which
// leaves no area.
struct WalkState {
  RectSpace space;
  Rect rect;
  std::optional<Rect> clip;
  float alpha = 1;
  bool blocks = true;
};

// Disjoint rectangles give zero size, not a negative one: x ranges 0 to 10 and 20 to 30 give lo 20
// and hi 10, and hi is raised to 20.
std::optional<Rect> intersect(const std::optional<Rect>& a, const Rect& b) {
  if (!a) return b;
  Vec2 lo = glm::max(a->min(), b.min()), hi = glm::min(a->max(), b.max());
  return Rect::from_min_max(lo, glm::max(lo, hi));
}

// Goes over the components twice, first for rectangle, group and mask, then for graphics, so their
// order on the node does not decide what a graphic inherits. `top` marks the layer's own node,
// whose canvas must not end the walk as a nested one can.
void walk(const Node& n, const WalkState& parent, bool top, bool screen_root, std::vector<DrawItem>& out) {
  if (!n.active_in_hierarchy()) return;
  WalkState st = parent;
  const RectTransform* rt = nullptr;
  bool masked = false, grouped = false;
  for (std::size_t i = 0; i < n.component_count(); ++i) {
    Component* c = n.component(i);
    const unsigned kinds = detail::kinds_of(*c);
    if (!kinds) continue;
    if (!c->enabled() || c->destroy_pending()) {
      if (!top && (kinds & detail::kind_canvas)) return;  // a hidden canvas hides its subtree
      // A disabled RectTransform still places its node.
      if (!rt && (kinds & detail::kind_rect)) rt = static_cast<RectTransform*>(c);
      continue;
    }
    if (kinds & detail::kind_canvas) {
      if (!top && static_cast<Canvas*>(c)->override_sorting) return;  // drawn as its own layer
    } else if (kinds & detail::kind_rect) {
      if (!rt) rt = static_cast<RectTransform*>(c);
    } else if ((kinds & detail::kind_group) && !grouped) {
      auto* g = static_cast<CanvasGroup*>(c);
      grouped = true;  // one group per node counts, as in group_alpha and friends
      // A group of 0.8 under an inherited 0.5 gives 0.4, or 0.8 if it ignores its parents.
      st.alpha = g->ignore_parent_groups ? g->alpha : st.alpha * g->alpha;
      st.blocks = g->ignore_parent_groups ? g->blocks_raycasts : st.blocks && g->blocks_raycasts;
    } else if (kinds & detail::kind_mask) {
      masked = true;
    }
  }
  if (rt) {
    Vec2 local;
    rt->place(parent.space, parent.rect, screen_root, local, st.rect, st.space);
  } else {
    // Below a node without a rectangle, rectangles are placed in the screen again.
    Vec2 screen = screen_size();
    st.space = RectSpace{};
    st.rect = Rect{0, 0, screen.x, screen.y};
  }
  const Rect on_screen = st.space.to_screen(st.rect);
  // Narrowed before the graphics are collected, so a mask also cuts those on its own node. A mask
  // without a rectangle clips nothing, as in clip_rect.
  if (masked && rt) st.clip = intersect(st.clip, on_screen);
  for (std::size_t i = 0; i < n.component_count(); ++i) {
    auto* g = detail::as<Graphic>(n.component(i));
    if (g && g->enabled() && !g->destroy_pending())
      out.push_back(DrawItem{g, rt ? on_screen : Rect{}, st.clip, st.alpha, st.blocks});
  }
  for (std::size_t i = 0; i < n.child_count(); ++i) walk(*n.child(i), st, false, false, out);
}

}  // namespace

// Does not look at the layer's own enabled flag; callers leave hidden layers out, as
// canvases_in_draw_order does.
std::vector<DrawItem> draw_list(const Canvas& layer) {
  std::vector<DrawItem> out;
  const Node& top = layer.node();
  WalkState start;
  if (const RectTransform* rt = top.get_component<RectTransform>()) {
    RectTransform::Resolved r = rt->resolve();
    start.space = r.parent_space;
    start.rect = r.parent_rect;
  } else {
    Vec2 screen = screen_size();
    start.rect = Rect{0, 0, screen.x, screen.y};
  }
  // Starts from the parent because walk applies the layer's own group and mask itself. Starting at
  // the layer's node would count a group alpha of 0.5 twice and give 0.25.
  if (const Node* p = top.parent()) {
    start.alpha = group_alpha(*p);
    start.blocks = groups_block_raycasts(*p);
    start.clip = clip_rect(*p);
  }
  walk(top, start, true, layer.is_root_canvas(), out);
  return out;
}

std::vector<Graphic*> graphics_in_draw_order(const Canvas& layer) {
  std::vector<Graphic*> out;
  for (auto& item : draw_list(layer)) out.push_back(item.graphic);
  return out;
}

float group_alpha(const Node& node) {
  float a = 1;
  for (const Node* n = &node; n; n = n->parent())
    if (const CanvasGroup* g = detail::first_enabled<CanvasGroup>(*n)) {
      a *= g->alpha;
      if (g->ignore_parent_groups) return a;
    }
  return a;
}

bool groups_interactable(const Node& node) {
  for (const Node* n = &node; n; n = n->parent())
    if (const CanvasGroup* g = detail::first_enabled<CanvasGroup>(*n)) {
      // Tested before ignore_parent_groups: a group that shuts out those above it still has its
      // own say.
      if (!g->interactable) return false;
      if (g->ignore_parent_groups) return true;
    }
  return true;
}

bool groups_block_raycasts(const Node& node) {
  for (const Node* n = &node; n; n = n->parent())
    if (const CanvasGroup* g = detail::first_enabled<CanvasGroup>(*n)) {
      if (!g->blocks_raycasts) return false;
      if (g->ignore_parent_groups) return true;
    }
  return true;
}

std::optional<Rect> clip_rect(const Node& node) {
  std::optional<Rect> clip;
  // Goes up to the root without stopping, since ignore_parent_groups has no bearing on clipping.
  for (const Node* n = &node; n; n = n->parent())
    if (detail::first_enabled<RectMask2D>(*n))
      if (const RectTransform* r = n->get_component<RectTransform>()) clip = intersect(clip, r->screen_rect());
  return clip;
}

}  // namespace sv::ui
