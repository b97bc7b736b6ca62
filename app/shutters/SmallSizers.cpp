/*
 * Turns raw size events, fractions from 0 to 1 of the item's size range, into blend shape weights
 * or a node offset. Each component subscribes its own handlers through subs_ and drops them with
 * RemoveAll: SetSizeBasic between enable and disable, the others between start and on_destroy. The
 * subscription is also given limits_, which the size label and OffsetHeight's centimetre sum read,
 * so those results depend on the limits as well as on the raw number.
 */
#include "app/shutters/SmallSizers.h"

#include <string>
#include <utility>

#include "app/shutters/sizing.h"
#include "app/workspace/ARController.h"
#include "engine/core/log.h"
#include "engine/render/renderer.h"

namespace sv::app {

// ---- SetSizeBasic ----

void SetSizeBasic::reflect(sv::TypeBuilder<SetSizeBasic>& t) {
  t.field("widthObjects", &SetSizeBasic::widthObjects,
          "blend shapes the width drives: weight from min at raw 0 to max at raw 1 (the frame's \"width\")")
      .field("heightObjects", &SetSizeBasic::heightObjects,
             "blend shapes the height drives, as widthObjects (without them the frame keeps its smallest size)")
      .state("wnum", &SetSizeBasic::wnum)
      .state("hnum", &SetSizeBasic::hnum)
      .handler("SetRAWWidth", &SetSizeBasic::SetRAWWidth)
      .handler("SetRAWHeight", &SetSizeBasic::SetRAWHeight);
}

// Only reports set-up gaps; the subscription is made in on_enable whatever is found here.
void SetSizeBasic::start() {
  // A sizer that names nothing it can size loads fine and leaves the frame at its smallest.
  if (widthObjects.empty() && heightObjects.empty()) {
    sv::log_warning("SetSizeBasic on \"" + node().path() + "\": no widthObjects and no heightObjects: it sizes nothing");
    return;
  }
  bool any = false;
  // Pairing each list with its field name lets one loop name the exact slot, such as
  // widthObjects[1].rnd.
  for (auto [list, field] : {std::pair{&widthObjects, "widthObjects"}, std::pair{&heightObjects, "heightObjects"}})
    for (std::size_t i = 0; i < list->size(); ++i) {
      if ((*list)[i].rnd) any = true;
      else sv::log_warning("SetSizeBasic on \"" + node().path() + "\": " + field + "[" + std::to_string(i) + "].rnd names no mesh");
    }
  // Reached only when a list has entries; this sums up the case where every one of them lacks its
  // mesh.
  if (!any)
    sv::log_warning("SetSizeBasic on \"" + node().path() +
                    "\": widthObjects and heightObjects name no mesh: the frame keeps its size");
}

void SetSizeBasic::on_enable() {
  subs_.RawSizes(this, &SetSizeBasic::SetRAWWidth, &SetSizeBasic::SetRAWHeight, limits_);
}

void SetSizeBasic::on_disable() {
  subs_.RemoveAll();
}

void SetSizeBasic::SetRAWWidth(float num) {
  // Stored before the label is built, which would otherwise show the previous width. The height
  // beside it is the last one received.
  wnum = num;
  ShowSizeText(SizeLabel(wnum, hnum, limits_));
  for (const SizeData& d : widthObjects) d.apply(num, "SetSizeBasic.widthObjects");
}

void SetSizeBasic::SetRAWHeight(float num) {
  hnum = num;
  ShowSizeText(SizeLabel(wnum, hnum, limits_));
  for (const SizeData& d : heightObjects) d.apply(num, "SetSizeBasic.heightObjects");
}

// ---- SetWidth ----

void SetWidth::reflect(sv::TypeBuilder<SetWidth>& t) {
  t.state("wnum", &SetWidth::wnum).handler("SetRAWWidth", &SetWidth::SetRAWWidth);
}

void SetWidth::start() {
  // Looked up before subscribing, so the handler has its mesh when an event comes.
  mf = get_component<sv::BlendShapeRenderer>();
  if (!mf) sv::log_warning("SetWidth on \"" + node().name() + "\": no BlendShapeRenderer on its node: it sizes nothing");
  subs_.RawSizes(this, &SetWidth::SetRAWWidth, nullptr, limits_);
}

void SetWidth::on_destroy() {
  subs_.RemoveAll();
}

void SetWidth::SetRAWWidth(float num) {
  wnum = num;
  // Blend shape weights run to 100, so raw 0.35 gives weight 35; nothing is clamped here.
  if (auto* r = sizing::need(mf, "SetWidth.mf")) r->set_blend_shape_weight(0, num * 100.0f);
}

// ---- SetHeight ----

void SetHeight::reflect(sv::TypeBuilder<SetHeight>& t) {
  t.field("toSetHeightSize", &SetHeight::toSetHeightSize,
             "meshes whose blend shape 0 the raw height drives (0 to 100)")
      .field("mf", &SetHeight::mf,
             "declared by the models, not used")
      .field("mfs", &SetHeight::mfs,
             "declared by the models, not used")
      .state("hnum", &SetHeight::hnum)
      .state("wnum", &SetHeight::wnum)
      .handler("SetRAWHeight", &SetHeight::SetRAWHeight);
}

void SetHeight::start() {
  if (toSetHeightSize.empty())
    sv::log_warning("SetHeight on \"" + node().name() + "\": no toSetHeightSize: it sizes nothing");
  // Subscribes even with an empty list, so the size label still follows the height.
  subs_.RawSizes(this, nullptr, &SetHeight::SetRAWHeight, limits_);
}

void SetHeight::on_destroy() {
  subs_.RemoveAll();
}

void SetHeight::SetRAWHeight(float num) {
  hnum = num;
  // This component listens to height only, so the label's width is whatever its creator put in
  // wnum.
  ShowSizeText(SizeLabel(wnum, hnum, limits_));
  for (auto& r : toSetHeightSize)
    if (auto* b = sizing::need(r, "SetHeight.toSetHeightSize")) b->set_blend_shape_weight(0, num * 100.0f);
}

// ---- OffsetHeight ----

void OffsetHeight::reflect(sv::TypeBuilder<OffsetHeight>& t) {
  t.field("scale", &OffsetHeight::scale,
             "node units the node rises per centimetre of added height")
      .state("startPos", &OffsetHeight::startPos)
      .handler("SetRAWHeight", &OffsetHeight::SetRAWHeight);
}

void OffsetHeight::start() {
  subs_.RawSizes(this, nullptr, &OffsetHeight::SetRAWHeight, limits_);
  startPos = transform().local_position();
}

void OffsetHeight::on_destroy() {
  subs_.RemoveAll();
}

// With limits of 100 to 250 cm, scale 0.01 and raw 0.5, the rise is 150 * 0.5 * 0.01 = 0.75 node
// units. It is added to startPos, not to the current position, so repeated events do not pile up
// and raw 0 brings the node back to startPos.
void OffsetHeight::SetRAWHeight(float num) {
  const float added = static_cast<float>(limits_.height.max - limits_.height.min) * num * scale;
  transform().set_local_position(startPos + sv::Vec3(0, added, 0));
}

}  // namespace sv::app
