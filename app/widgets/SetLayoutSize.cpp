#include "app/widgets/SetLayoutSize.h"

#include "engine/core/registry.h"
#include "engine/ui/rect_transform.h"

namespace sv::app {

void SetLayoutSize::update() {
  sv::ui::RectTransform* own = get_component<sv::ui::RectTransform>();
  const sv::Node* line = lineGameObject.get();
  const sv::ui::RectTransform* other = line ? line->get_component<sv::ui::RectTransform>() : nullptr;
  if (!own || !other) return;
  own->set_offset_max({own->offset_max().x, other->anchored_position.y});
}

void SetLayoutSize::reflect(sv::TypeBuilder<SetLayoutSize>& t) {
  t.field("lineGameObject", &SetLayoutSize::lineGameObject);
}

}  // namespace sv::app
