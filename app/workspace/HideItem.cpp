/*
 * Switches the entering collider's renderer once; with no exit handler, the change stays after it
 * leaves.
 */
#include "app/workspace/HideItem.h"

#include "engine/core/registry.h"
#include "engine/render/renderer.h"

namespace sv::app {

void HideItem::on_trigger_enter(sv::Collider& other) {
  // Looks on the collider's own node only.
  if (sv::Renderer* r = other.node().get_component<sv::Renderer>()) r->set_enabled(show);
}

void HideItem::reflect(sv::TypeBuilder<HideItem>& t) {
  t.field("show", &HideItem::show);
}

}  // namespace sv::app
