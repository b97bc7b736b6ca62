#include "app/shutters/SmallSizers.h"

#include "engine/core/log.h"
#include "app/shutters/sizing.h"
#include "app/workspace/ARController.h"
#include "engine/render/renderer.h"

namespace sv::app {

// ---- SetSizeBasic ----

void SetSizeBasic::reflect(sv::TypeBuilder<SetSizeBasic>& t) {
  t.field("widthObjects", &SetSizeBasic::widthObjects)
      .field("heightObjects", &SetSizeBasic::heightObjects)
      .state("wnum", &SetSizeBasic::wnum)
      .state("hnum", &SetSizeBasic::hnum)
      .handler("SetRAWWidth", &SetSizeBasic::SetRAWWidth)
      .handler("SetRAWHeight", &SetSizeBasic::SetRAWHeight);
}

void SetSizeBasic::start() {
  if (widthObjects.empty() && heightObjects.empty())
    sv::log_warning("SetSizeBasic on \"" + node().name() +
                    "\": no widthObjects and no heightObjects: it sizes nothing");
}

void SetSizeBasic::on_enable() {
  subs_.Controller(this, &ARController::OnRAWWidthSet, &SetSizeBasic::SetRAWWidth);
  subs_.Controller(this, &ARController::OnRAWHeightSet, &SetSizeBasic::SetRAWHeight);
}

void SetSizeBasic::on_disable() {
  subs_.RemoveAll();
}

void SetSizeBasic::SetRAWWidth(float num) {
  wnum = num;
  sizing::write_label(sizing::label(sizing::width_cm(wnum), sizing::height_cm(hnum)));
  for (const shutters::SizeData& d : widthObjects) d.apply(num, "SetSizeBasic.widthObjects");
}

void SetSizeBasic::SetRAWHeight(float num) {
  hnum = num;
  sizing::write_label(sizing::label(sizing::width_cm(wnum), sizing::height_cm(hnum)));
  for (const shutters::SizeData& d : heightObjects) d.apply(num, "SetSizeBasic.heightObjects");
}

// ---- SetWidth ----

void SetWidth::reflect(sv::TypeBuilder<SetWidth>& t) {
  t.state("wnum", &SetWidth::wnum).handler("SetRAWWidth", &SetWidth::SetRAWWidth);
}

void SetWidth::start() {
  mf = get_component<sv::BlendShapeRenderer>();
  if (!mf) sv::log_warning("SetWidth on \"" + node().name() + "\": no BlendShapeRenderer on its node: it sizes nothing");
  subs_.Controller(this, &ARController::OnRAWWidthSet, &SetWidth::SetRAWWidth);
}

void SetWidth::on_destroy() {
  subs_.RemoveAll();
}

void SetWidth::SetRAWWidth(float num) {
  wnum = num;
  if (auto* r = sizing::need(mf, "SetWidth.mf")) r->set_blend_shape_weight(0, num * 100.0f);
}

// ---- SetHeight ----

void SetHeight::reflect(sv::TypeBuilder<SetHeight>& t) {
  t.field("toSetHeightSize", &SetHeight::toSetHeightSize)
      .field("mf", &SetHeight::mf)
      .field("mfs", &SetHeight::mfs)
      .state("hnum", &SetHeight::hnum)
      .state("wnum", &SetHeight::wnum)
      .handler("SetRAWHeight", &SetHeight::SetRAWHeight);
}

void SetHeight::start() {
  if (toSetHeightSize.empty())
    sv::log_warning("SetHeight on \"" + node().name() + "\": no toSetHeightSize: it sizes nothing");
  subs_.Controller(this, &ARController::OnRAWHeightSet, &SetHeight::SetRAWHeight);
}

void SetHeight::on_destroy() {
  subs_.RemoveAll();
}

void SetHeight::SetRAWHeight(float num) {
  hnum = num;
  sizing::write_label(sizing::label(sizing::width_cm(wnum), sizing::height_cm(hnum)));
  for (auto& r : toSetHeightSize)
    if (auto* b = sizing::need(r, "SetHeight.toSetHeightSize")) b->set_blend_shape_weight(0, num * 100.0f);
}

// ---- OffsetHeight ----

void OffsetHeight::reflect(sv::TypeBuilder<OffsetHeight>& t) {
  t.field("scale", &OffsetHeight::scale)
      .state("startPos", &OffsetHeight::startPos)
      .handler("SetRAWHeight", &OffsetHeight::SetRAWHeight);
}

void OffsetHeight::start() {
  subs_.Controller(this, &ARController::OnRAWHeightSet, &OffsetHeight::SetRAWHeight);
  startPos = transform().local_position();
}

void OffsetHeight::on_destroy() {
  subs_.RemoveAll();
}

void OffsetHeight::SetRAWHeight(float num) {
  const sizing::Limits l = sizing::limits();
  const float added = static_cast<float>(l.maxHeight - l.minHeight) * num * scale;
  transform().set_local_position(startPos + sv::Vec3(0, added, 0));
}

}  // namespace sv::app
