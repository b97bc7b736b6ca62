#include "app/workspace/SizeText.h"
#include "app/shutters/sizing.h"

#include <cmath>

#include "app/workspace/ARController.h"
#include "engine/core/log.h"
#include "engine/ui/graphic.h"

namespace sv::app::sizing {

Limits limits() {
  ARController* c = ARController::Instance();
  auto* it = c ? c->GetItem() : nullptr;
  if (!it) return {};
  return {it->minWidth, it->maxWidth, it->minHeight, it->maxHeight};
}

float width_cm(float raw) {
  const Limits l = limits();
  return raw * static_cast<float>(l.maxWidth - l.minWidth) + static_cast<float>(l.minWidth);
}

float height_cm(float raw) {
  const Limits l = limits();
  return raw * static_cast<float>(l.maxHeight - l.minHeight) + static_cast<float>(l.minHeight);
}

std::string label(float width_cm, float height_cm) {
  return SizeLabel(width_cm, height_cm);
}

void write_label(std::string text) {
  ARController* c = ARController::Instance();
  if (c && c->sizeText) c->sizeText->set_text(std::move(text));
}

}  // namespace sv::app::sizing

#include "engine/render/mesh.h"
#include "engine/render/renderer.h"

namespace sv::app::sizing {

void widen_bounds(sv::MeshFilter& filter) {
  if (!filter.mesh) return;
  if (filter.mesh.use_count() > 1) filter.mesh = filter.mesh->clone();
  const sv::Bounds b = filter.mesh->bounds();
  filter.mesh->set_bounds({b.center, (b.extents + sv::Vec3(1)) * 0.5f});
}

std::vector<sv::Ref<sv::MeshFilter>> filters_for_widening(sv::Node& node) {
  std::vector<sv::Ref<sv::MeshFilter>> out;
  if (auto* own = node.get_component<sv::MeshFilter>()) out.emplace_back(own);
  for (auto* f : node.get_components_in_children<sv::MeshFilter>(true)) out.emplace_back(f);
  return out;
}

}  // namespace sv::app::sizing
