#include "app/workspace/ShareConfiguration.h"

#include <cctype>
#include <cmath>

#include "app/catalogue/records.h"
#include "app/workspace/ARController.h"
#include "app/workspace/AngleController.h"
#include "engine/core/node.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"

namespace sv::app {

bool ParseSizeLabel(std::string_view label, long& width, long& height) {
  long found[2] = {0, 0};
  int n = 0;
  for (std::size_t i = 0; i < label.size() && n < 2;) {
    if (!std::isdigit(static_cast<unsigned char>(label[i]))) {
      ++i;
      continue;
    }
    long v = 0;
    for (; i < label.size() && std::isdigit(static_cast<unsigned char>(label[i])); ++i)
      if (v < 1000000) v = v * 10 + (label[i] - '0');
    found[n++] = v;
  }
  if (n < 2) return false;
  width = found[0];
  height = found[1];
  return true;
}

std::optional<PictureConfiguration> CurrentConfiguration(const ARController& c) {
  const item* it = c.GetItem();
  if (!it) return std::nullopt;
  PictureConfiguration out;
  // The built-in panel's item carries no name; its model's name stands in.
  out.product = it->name.empty() ? it->assetName : it->name;
  // The numbers the customer reads on the size label are the ones to hand over; each
  // product writes that label its own way. Without one, the sliders with the item's limits.
  const std::string label = c.sizeText ? c.sizeText->text : std::string();
  if (!ParseSizeLabel(label, out.widthCm, out.heightCm)) {
    out.widthCm = std::lround(it->minWidth + c.rawWidth * (it->maxWidth - it->minWidth));
    out.heightCm = std::lround(it->minHeight + c.rawHeight * (it->maxHeight - it->minHeight));
    // A label with the width alone (the arm awning's) still gives the width.
    long only = 0, unused = 0;
    if (ParseSizeLabel(label + " 0", only, unused)) out.widthCm = only;
  }
  // An awning is width x projection: its arms' length as it shows it (its height slider is
  // arm-length steps, not a share of the item's height range).
  if (c.projectionCm > 0) {
    out.heightCm = c.projectionCm;
    out.projectionCm = c.projectionCm;
  }
  if (AngleController* a = AngleController::Instance()) {
    if (a->angleUI && a->angleUI->active_in_hierarchy()) {
      sv::ui::Slider* s = a->slider ? a->slider.get() : a->angleUI->get_component_in_children<sv::ui::Slider>(true);
      if (s) out.angleStep = static_cast<int>(std::lround(s->value()));
    }
  }
  // Only what this product has: a colour it offers, a fabric where it has fabrics.
  if (c.Offers(1, c.frameColorKey)) out.frameColor = c.frameColorKey;
  if (!it->innerColors.empty() && c.Offers(2, c.innerColorKey)) out.innerColor = c.innerColorKey;
  if (!it->textures.empty()) out.fabric = c.fabricName;
  return out;
}

}  // namespace sv::app
