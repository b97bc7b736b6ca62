// Fast, allocation-free scans of a node's components for the per-frame walks (layout,
// drawing, hit tests), which visit every interface node. A failing dynamic_cast costs ten
// times a typeid, so each concrete component type is classified once and cached.
// Main thread only.
#pragma once
#include "engine/core/component.h"
#include "engine/core/node.h"
#include "engine/ui/fwd.h"

namespace sv::ui::detail {

enum Kind : unsigned {
  kind_rect = 1u << 0,
  kind_canvas = 1u << 1,
  kind_group = 1u << 2,
  kind_mask = 1u << 3,
  kind_graphic = 1u << 4,
  kind_layout_group = 1u << 5,
  kind_fitter = 1u << 6,
  kind_layout_element = 1u << 7,
};

// Which of the kinds above the component is (a bit set).
unsigned kinds_of(const Component& c);

template <class T> struct KindOf;
template <> struct KindOf<RectTransform> { static constexpr unsigned bit = kind_rect; };
template <> struct KindOf<Canvas> { static constexpr unsigned bit = kind_canvas; };
template <> struct KindOf<CanvasGroup> { static constexpr unsigned bit = kind_group; };
template <> struct KindOf<RectMask2D> { static constexpr unsigned bit = kind_mask; };
template <> struct KindOf<Graphic> { static constexpr unsigned bit = kind_graphic; };
template <> struct KindOf<LayoutGroup> { static constexpr unsigned bit = kind_layout_group; };
template <> struct KindOf<ContentSizeFitter> { static constexpr unsigned bit = kind_fitter; };
template <> struct KindOf<LayoutElement> { static constexpr unsigned bit = kind_layout_element; };

// The component as T (each T above derives from Component alone), or null.
template <class T>
T* as(Component* c) {
  return c && (kinds_of(*c) & KindOf<T>::bit) ? static_cast<T*>(c) : nullptr;
}

template <class T, class F>
void for_each_enabled(const Node& n, F&& f) {
  for (std::size_t i = 0; i < n.component_count(); ++i)
    if (T* t = as<T>(n.component(i)); t && t->enabled() && !t->destroy_pending()) f(*t);
}

// Like Node::get_component: the first one not being destroyed, enabled or not.
template <class T>
T* first(const Node& n) {
  for (std::size_t i = 0; i < n.component_count(); ++i)
    if (T* t = as<T>(n.component(i)); t && !t->destroy_pending()) return t;
  return nullptr;
}

template <class T>
T* first_enabled(const Node& n) {
  for (std::size_t i = 0; i < n.component_count(); ++i)
    if (T* t = as<T>(n.component(i)); t && t->enabled() && !t->destroy_pending()) return t;
  return nullptr;
}

}  // namespace sv::ui::detail
