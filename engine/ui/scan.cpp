#include "engine/ui/scan.h"

#include <typeinfo>
#include <unordered_map>

#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"

namespace sv::ui::detail {

unsigned kinds_of(const Component& c) {
  // Keyed by the type_info's address: a type seen through a second type_info object (a
  // shared library) just gets a second, equal entry.
  static std::unordered_map<const std::type_info*, unsigned> cache;
  const std::type_info& t = typeid(c);
  if (auto it = cache.find(&t); it != cache.end()) return it->second;
  Component* p = const_cast<Component*>(&c);
  unsigned k = 0;
  if (dynamic_cast<RectTransform*>(p)) k |= kind_rect;
  if (dynamic_cast<Canvas*>(p)) k |= kind_canvas;
  if (dynamic_cast<CanvasGroup*>(p)) k |= kind_group;
  if (dynamic_cast<RectMask2D*>(p)) k |= kind_mask;
  if (dynamic_cast<Graphic*>(p)) k |= kind_graphic;
  if (dynamic_cast<LayoutGroup*>(p)) k |= kind_layout_group;
  if (dynamic_cast<ContentSizeFitter*>(p)) k |= kind_fitter;
  if (dynamic_cast<LayoutElement*>(p)) k |= kind_layout_element;
  cache.emplace(&t, k);
  return k;
}

}  // namespace sv::ui::detail
