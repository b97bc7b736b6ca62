/*
 * Builds, searches and empties the swatch rows that the colour and texture pickers share. Parts of
 * a swatch are found by component type rather than by name, and a part the template lacks comes
 * back as null or false instead of failing. The functions keep no state of their own: everything
 * lives in the nodes passed in.
 */
#include "app/colours/swatches.h"

#include "app/workspace/Click.h"
#include "engine/core/instantiate.h"
#include "engine/core/node.h"
#include "engine/core/scene.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"

namespace sv::app::swatches {
namespace {

// Visits a node before its children and finishes one child's subtree before the next, so a match
// on the root wins over any deeper one.
template <class T>
T* first_in(sv::Node& n) {
  if (T* t = n.get_component<T>()) return t;
  for (std::size_t i = 0; i < n.child_count(); ++i)
    if (T* t = first_in<T>(*n.child(i))) return t;
  return nullptr;
}

}  // namespace

void Clear(sv::Node& row) {
  while (row.child_count() > 0) sv::destroy_immediate(row.child(row.child_count() - 1));
}

sv::Node& Add(sv::Node& row, const sv::Node& prefab, const std::string& name) {
  sv::Node& swatch = sv::instantiate(prefab, &row);
  swatch.set_name(name);
  // Without a group on the row, or a toggle in the swatch, the swatch is still added but not
  // linked to the others.
  if (auto* group = row.get_component<sv::ui::ToggleGroup>())
    if (auto* toggle = first_in<sv::ui::Toggle>(swatch)) toggle->set_group(group);
  return swatch;
}

sv::ui::Image* FirstImage(sv::Node& swatch) { return first_in<sv::ui::Image>(swatch); }

sv::ui::Image* PictureImage(sv::Node& swatch) {
  if (swatch.child_count() == 0) return nullptr;
  sv::Node* first = swatch.child(0);
  if (first->child_count() == 0) return nullptr;
  return first->child(0)->get_component<sv::ui::Image>();
}

sv::ui::Text* FirstText(sv::Node& swatch) { return first_in<sv::ui::Text>(swatch); }

bool OnPress(sv::Node& swatch, const void* owner, std::function<void()> fn) {
  Click* click = first_in<Click>(swatch);
  if (!click) return false;
  // The event's value is dropped, since the pickers' actions need only the fact of the press.
  click->PointerDown.add_listener(owner, [fn = std::move(fn)](const sv::Value&) { fn(); });
  return true;
}

void ShowGrandparent(sv::Node& n, bool on) {
  sv::Node* parent = n.parent();
  sv::Node* grand = parent ? parent->parent() : nullptr;
  if (grand) grand->set_active(on);
}

std::string LeafName(const std::string& resource_name) {
  // A name without a slash is returned whole; one that ends in a slash gives an empty string.
  auto slash = resource_name.find_last_of('/');
  return slash == std::string::npos ? resource_name : resource_name.substr(slash + 1);
}

}  // namespace sv::app::swatches
