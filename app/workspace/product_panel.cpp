/*
 * Passes a product's requests on to the workspace controller. Each call fetches
 * ARController::Instance() anew and keeps no pointer; with no controller, reads give zeros and
 * writes do nothing.
 */
#include "app/workspace/product_panel.h"

#include "app/workspace/ARController.h"
#include "engine/core/node.h"

namespace sv::app {

ItemLimits SelectedLimits() {
  ARController* c = ARController::Instance();
  return c ? c->Limits() : ItemLimits{};
}

SizeEvent SizeEventNow(float raw) {
  ARController* c = ARController::Instance();
  // Without a controller the raw value still goes through: 1.5 becomes {1.5, {}, 0, nullptr}.
  return c ? SizeEvent{raw, c->Limits(), c->currentHeight, nullptr} : SizeEvent{raw, {}, 0, nullptr};
}

void SetSliderScales(float widthMetres, float heightMetres) {
  if (ARController* c = ARController::Instance()) c->SetSlider(widthMetres, heightMetres);
}

void ShowSizeText(std::string text) {
  if (ARController* c = ARController::Instance()) c->SetSizeText(std::move(text));
}

void ShowHeightSlider() {
  if (ARController* c = ARController::Instance())
    if (c->heightSlider) c->heightSlider->set_active(true);
}

void ReportProjection(int cm) {
  if (ARController* c = ARController::Instance()) c->projectionCm = cm;
}

}  // namespace sv::app

namespace sv::app {
void AnimationFinished() {
  ARController* c = ARController::Instance();
  // A controller can exist with no sequencer assigned, so both pointers are tested.
  if (c && c->openCloseControll) c->openCloseControll->onAnimationFinished.invoke();
}
}  // namespace sv::app

namespace sv::app {
sv::Routine FinishAfterHandshakeDelay() {
  co_await sv::wait_real_seconds(0.5);
  // The controller is looked up only now, after the wait, so one gone by then is simply skipped.
  AnimationFinished();
}
}  // namespace sv::app
