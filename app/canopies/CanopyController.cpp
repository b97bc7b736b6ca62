/*
 * Turns the two raw slider values into blend weights and a size label. Size events subscribed in
 * on_enable reach SetRAWWidth and SetRAWHeight, which store the value, refresh the label and then
 * apply it to their own list of parts.
 */
#include "app/canopies/CanopyController.h"

#include "app/workspace/product_panel.h"

namespace sv::app {

void CanopyController::reflect(sv::TypeBuilder<CanopyController>& t) {
  t.field("widthObjects", &CanopyController::widthObjects,
          "blend shapes the width drives (rail, glass, brackets): weight min at raw 0 to max at raw 1")
      .field("depthObjects", &CanopyController::depthObjects,
             "blend shapes the height slider drives: the projection from the wall, as widthObjects")
      .state("wnum", &CanopyController::wnum)
      .state("hnum", &CanopyController::hnum)
      .handler("SetRAWWidth", &CanopyController::SetRAWWidth)
      .handler("SetRAWHeight", &CanopyController::SetRAWHeight);
}

void CanopyController::on_enable() {
  subs_.RawSizes(this, &CanopyController::SetRAWWidth, &CanopyController::SetRAWHeight, limits_);
}

void CanopyController::start() {
  // As the smallest size shows it, before the first size event.
  SetRAWWidth(wnum);
  // Passes the stored values rather than literal zeros, so a size event that arrived between
  // on_enable and start is applied again, not reset.
  SetRAWHeight(hnum);
}

void CanopyController::on_destroy() { subs_.RemoveAll(); }

void CanopyController::SetRAWWidth(float num) {
  // Stored first because RefreshSizeText reads wnum, not the argument.
  wnum = num;
  RefreshSizeText();
  for (const SizeData& d : widthObjects) d.apply(num, "CanopyController.widthObjects");
}

void CanopyController::SetRAWHeight(float num) {
  hnum = num;
  RefreshSizeText();
  for (const SizeData& d : depthObjects) d.apply(num, "CanopyController.depthObjects");
}

void CanopyController::RefreshSizeText() { ShowSizeText(SizeLabel(wnum, hnum, limits_)); }

}  // namespace sv::app
