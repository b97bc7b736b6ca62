/*
 * Fits a model to the size the panel asks for, either by scaling its mesh node or by weighting its
 * blend shapes. start() subscribes, measures the native size and reports it to the controller;
 * after that each size event stores its number and calls Apply(), which takes from Added() the
 * metres to add to the native size. The raw events also rewrite the label. Nothing is applied
 * until a measurement has succeeded.
 */
#include "app/workspace/SimpleSizedProduct.h"

#include "app/sizing/centimetres.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/workspace/ARController.h"
#include "engine/core/registry.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"

namespace sv::app {

namespace {
// How much wider (axis 0) or taller (axis 1) a shape at full weight makes the mesh.
float shape_gain(const sv::Mesh& mesh, int shape, int axis) {
  if (shape < 0) return 0;
  const auto& p = mesh.positions();
  const auto& d = mesh.blend_shape(static_cast<std::size_t>(shape)).delta_positions;
  float lo = 1e30f, hi = -1e30f, dlo = 1e30f, dhi = -1e30f;
  for (std::size_t i = 0; i < p.size() && i < d.size(); ++i) {
    lo = std::min(lo, p[i][axis]);
    hi = std::max(hi, p[i][axis]);
    dlo = std::min(dlo, p[i][axis] + d[i][axis]);
    dhi = std::max(dhi, p[i][axis] + d[i][axis]);
  }
  // The gain is the growth of the whole extent, not the largest single delta: vertices spanning
  // -0.5 to 0.5 that move out to -0.7 and 0.7 give 1.4 - 1.0 = 0.4.
  return p.empty() ? 0 : (dhi - dlo) - (hi - lo);
}
}  // namespace

sv::Node* SimpleSizedProduct::Target() const { return target ? target.get() : &node(); }

void SimpleSizedProduct::start() {
  ARController* c = ARController::Instance();
  subs_.Controller(this, &ARController::OnWidthSet, &SimpleSizedProduct::SetWidth);
  subs_.Controller(this, &ARController::OnHeightSet, &SimpleSizedProduct::SetHeight);
  subs_.RawSizes(this, &SimpleSizedProduct::SetRAWWidth, &SimpleSizedProduct::SetRAWHeight, limits_);
  sv::Node* t = Target();
  auto* mf = t->get_component_in_children<sv::MeshFilter>(true);
  if (mf && mf->mesh) {
    sv::Node& mesh_node = mf->node();
    // An unset target becomes the mesh's own node, so Apply() writes its scale to the node whose
    // base scale is read here.
    if (!target) target = &mesh_node;
    meshSize_ = mf->mesh->bounds().size();
    baseScale_ = mesh_node.transform().local_scale();
    native_ = {meshSize_.x * baseScale_.x, meshSize_.y * baseScale_.y};
    measured_ = native_.x > 0 && native_.y > 0;
  } else {
    // Blend-shape sizing: the native size is the largest shaped mesh's rest size.
    for (auto* r : t->get_components_in_children<sv::BlendShapeRenderer>(true)) {
      auto mesh = r->shared_mesh();
      if (!mesh) continue;
      Shaped sh{r, mesh->blend_shape_index("width"), mesh->blend_shape_index("height")};
      if (sh.width < 0 && sh.height < 0) continue;
      sv::Vec3 size = mesh->bounds().size() * r->node().transform().lossy_scale();
      // The mesh with the largest width times height sets the native size and the gain; the others
      // are still recorded and get the same weights.
      if (size.x * size.y > native_.x * native_.y) {
        native_ = {size.x, size.y};
        gain_ = {shape_gain(*mesh, sh.width, 0), shape_gain(*mesh, sh.height, 1)};
      }
      shaped_.push_back(sh);
    }
    measured_ = !shaped_.empty() && native_.x > 0 && native_.y > 0;
  }
  if (c && measured_) c->SetSlider(native_.x, native_.y);
  WriteLabel();
}

void SimpleSizedProduct::on_destroy() {
  subs_.RemoveAll();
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
  Apply();
  WriteLabel();
}

void SimpleSizedProduct::SetRAWHeight(float num) {
  rawHeight_ = num;
  Apply();
  WriteLabel();
}

sv::Vec2 SimpleSizedProduct::Added() const {
  // With an item the model takes the size its label shows: the item's range read from the
  // raw positions. The metric events' whole-metre scales would leave a product whose largest
  // size is not whole metres (250 cm) short of it.
  ARController* c = ARController::Instance();
  // For example, a raw position that reads as 150 cm on a model 1.2 m wide gives 1.5 - 1.2 = 0.3 m
  // to add.
  if (c && c->GetItem())
    return {RawToCentimetres(rawWidth_, limits_.width) / 100.0f - native_.x,
            RawToCentimetres(rawHeight_, limits_.height) / 100.0f - native_.y};
  return {addedWidth_, addedHeight_};
}

void SimpleSizedProduct::Apply() {
  // Sizes that arrive before the measurement are kept but not applied. The check also guarantees a
  // non-zero meshSize_ for the divisions in the scaling branch.
  if (!measured_) return;
  const sv::Vec2 added = Added();
  if (!shaped_.empty()) {
    // Weight 100 adds the full gain, so 0.25 m on a gain of 0.5 m needs weight 50. A shape without
    // gain stays at 0.
    float ww = gain_.x > 0 ? 100 * added.x / gain_.x : 0;
    float hw = gain_.y > 0 ? 100 * added.y / gain_.y : 0;
    for (auto& sh : shaped_) {
      if (!sh.renderer) continue;
      if (sh.width >= 0) sh.renderer->set_blend_shape_weight(sh.width, ww);
      if (sh.height >= 0) sh.renderer->set_blend_shape_weight(sh.height, hw);
    }
    return;
  }
  sv::Node* t = Target();
  sv::Vec3 s = baseScale_;
  // Dividing by the mesh's own size turns metres into a scale: a mesh 2 units wide that should
  // measure 1.5 m gets 0.75. Depth keeps its base scale.
  s.x = (native_.x + added.x) / meshSize_.x;
  s.y = (native_.y + added.y) / meshSize_.y;
  t->transform().set_local_scale(s);
}

void SimpleSizedProduct::WriteLabel() {
  ARController* c = ARController::Instance();
  if (!c) return;
  float w = 0, h = 0;
  if (c->GetItem()) {
    // Rounded first because SizeLabel cuts toward zero, which would show 149.99 as 149.
    w = std::round(RawToCentimetres(rawWidth_, limits_.width));
    h = std::round(RawToCentimetres(rawHeight_, limits_.height));
  } else {
    w = std::round((native_.x + addedWidth_) * 100);
    h = std::round((native_.y + addedHeight_) * 100);
  }
  c->SetSizeText(SizeLabel(w, h));
}

void SimpleSizedProduct::reflect(sv::TypeBuilder<SimpleSizedProduct>& t) {
  t.field("target", &SimpleSizedProduct::target, "the mesh node it scales; empty: the model's \"width\" and \"height\" blend shapes")
      .handler("SetWidth", &SimpleSizedProduct::SetWidth)
      .handler("SetHeight", &SimpleSizedProduct::SetHeight)
      .handler("SetRAWWidth", &SimpleSizedProduct::SetRAWWidth)
      .handler("SetRAWHeight", &SimpleSizedProduct::SetRAWHeight);
}

}  // namespace sv::app
