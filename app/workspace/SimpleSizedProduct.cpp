#include "app/workspace/SimpleSizedProduct.h"

#include <cmath>
#include <string>

#include "app/workspace/ARController.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"

namespace {
// Centimetres from a raw slider position with the item's whole-centimetre limits.
long centimetres(float raw, int min, int max) {
  return std::lround(raw * static_cast<float>(max - min) + static_cast<float>(min));
}
}  // namespace

sv::Node* SimpleSizedProduct::Target() const { return target ? target.get() : &node(); }

void SimpleSizedProduct::start() {
  ARController* c = ARController::Instance();
  if (c) {
    c->OnWidthSet.add(this, &SimpleSizedProduct::SetWidth);
    c->OnHeightSet.add(this, &SimpleSizedProduct::SetHeight);
    c->OnRAWWidthSet.add(this, &SimpleSizedProduct::SetRAWWidth);
    c->OnRAWHeightSet.add(this, &SimpleSizedProduct::SetRAWHeight);
    subscribed_ = true;
  }
  sv::Node* t = Target();
  auto* mf = t->get_component_in_children<sv::MeshFilter>(true);
  if (mf && mf->mesh) {
    sv::Node& mesh_node = mf->node();
    if (!target) target = &mesh_node;
    meshSize_ = mf->mesh->bounds().size();
    baseScale_ = mesh_node.transform().local_scale();
    native_ = {meshSize_.x * baseScale_.x, meshSize_.y * baseScale_.y};
    measured_ = native_.x > 0 && native_.y > 0;
  }
  if (c && measured_) c->SetSlider(native_.x, native_.y);
  WriteLabel();
}

void SimpleSizedProduct::on_destroy() {
  if (!subscribed_) return;
  if (ARController* c = ARController::Instance()) {
    c->OnWidthSet.remove(this, &SimpleSizedProduct::SetWidth);
    c->OnHeightSet.remove(this, &SimpleSizedProduct::SetHeight);
    c->OnRAWWidthSet.remove(this, &SimpleSizedProduct::SetRAWWidth);
    c->OnRAWHeightSet.remove(this, &SimpleSizedProduct::SetRAWHeight);
  }
}

void SimpleSizedProduct::SetWidth(float num) {
  addedWidth_ = num;
  Apply();
}

void SimpleSizedProduct::SetHeight(float num) {
  addedHeight_ = num;
  Apply();
}

void SimpleSizedProduct::SetRAWWidth(float num) {
  rawWidth_ = num;
  WriteLabel();
}

void SimpleSizedProduct::SetRAWHeight(float num) {
  rawHeight_ = num;
  WriteLabel();
}

void SimpleSizedProduct::Apply() {
  if (!measured_) return;
  sv::Node* t = Target();
  sv::Vec3 s = baseScale_;
  s.x = (native_.x + addedWidth_) / meshSize_.x;
  s.y = (native_.y + addedHeight_) / meshSize_.y;
  t->transform().set_local_scale(s);
}

void SimpleSizedProduct::WriteLabel() {
  ARController* c = ARController::Instance();
  if (!c) return;
  long w = 0, h = 0;
  if (const item* it = c->GetItem()) {
    w = centimetres(rawWidth_, it->minWidth, it->maxWidth);
    h = centimetres(rawHeight_, it->minHeight, it->maxHeight);
  } else {
    w = std::lround((native_.x + addedWidth_) * 100);
    h = std::lround((native_.y + addedHeight_) * 100);
  }
  c->SetSizeText(std::to_string(w) + " x " + std::to_string(h) + "\ncm");
}
