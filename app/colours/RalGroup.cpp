#include "app/colours/RalGroup.h"

#include "app/colours/RAL.h"
#include "app/colours/swatches.h"
#include "app/workspace/ARController.h"
#include "engine/core/color_text.h"
#include "engine/core/node.h"
#include "engine/core/require.h"
#include "engine/ui/graphic.h"

namespace sv::app {

void RalGroup::reflect(sv::TypeBuilder<RalGroup>& t) {
  t.field("groupNum", &RalGroup::groupNum).field("prefab", &RalGroup::prefab).handler("Refresh", &RalGroup::Refresh);
}

void RalGroup::Create() {
  ARController* controller = ARController::Instance();
  const item* it = controller ? controller->GetItem() : nullptr;
  if (!it) return;  // rows only have something to show once an item is selected
  const sv::Node& swatch_template = sv::require(prefab, "RalGroup.prefab");
  const int category = controller->GetColorCategory();
  const std::string prefix = RalGroupPrefix(groupNum);
  for (const RalEntry& e : RAL::rals()) {
    if (!RalOffered(*it, category, e.key)) continue;
    if (!e.key.starts_with(prefix)) continue;
    sv::Node& swatch = swatches::Add(node(), swatch_template, e.key);
    sv::ui::Image* image = swatches::FirstImage(swatch);
    if (image) {
      if (auto c = sv::parse_html_color(e.value)) image->color = *c;
    }
    // The caption names the colour number, so a salesperson can read out "7016".
    if (sv::ui::Text* caption = swatches::FirstText(swatch)) caption->text = e.key.substr(3);
    // The handler reads the swatch's image when pressed: the row paints what it shows.
    sv::Ref<sv::ui::Image> shown(image);
    swatches::OnPress(swatch, this, [shown] {
      if (ARController* c = ARController::Instance()) c->SetColor(shown.get());
    });
  }
}

void RalGroup::Refresh() {
  swatches::Clear(node());
  Create();
}

}  // namespace sv::app
