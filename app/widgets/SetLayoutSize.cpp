/*
 * Copies one vertical coordinate from another node's rectangle to this one's upper edge on each
 * update.
 */
#include "app/widgets/SetLayoutSize.h"

#include "engine/core/registry.h"
#include "engine/core/require.h"
#include "engine/ui/rect_transform.h"

namespace sv::app {

void SetLayoutSize::update() {
  sv::ui::RectTransform* own = get_component<sv::ui::RectTransform>();
  const sv::ui::RectTransform* other =
      sv::require(lineGameObject, "SetLayoutSize.lineGameObject").get_component<sv::ui::RectTransform>();
  // An empty lineGameObject is reported by require above; a rectangle missing on either node just
  // skips the frame.
  if (!own || !other) return;
  own->set_offset_max({own->offset_max().x, other->anchored_position.y});
}

void SetLayoutSize::reflect(sv::TypeBuilder<SetLayoutSize>& t) {
  t.field("lineGameObject", &SetLayoutSize::lineGameObject);
}

}  // namespace sv::app
