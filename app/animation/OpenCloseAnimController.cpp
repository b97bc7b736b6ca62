/*
 * Runs the open and close buttons as a handshake with whatever moves the product. A press sets the
 * buttons, adds a finish listener, raises the matching event and then starts a time limit. The
 * finish handler, called by the signal, by the time limit or directly when nobody listens,
 * releases the controls and removes the listener. The counter press_ ties these together: it
 * changes on each press, finish and reset, so a waiting routine can tell that its press is over.
 * Separately, a newly loaded model gets its start settings once it appears under spawnParent.
 */
#include "app/animation/OpenCloseAnimController.h"

#include "app/catalogue/records.h"

#include "app/workspace/ARController.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/ui/widgets.h"

namespace sv::app {

namespace {
// Both helpers skip an unset widget, so a panel may lack a button or slider.
template <class W>
void show(const sv::Ref<W>& widget, bool on) {
  if (widget) widget->node().set_active(on);
}
template <class W>
void interactable(const sv::Ref<W>& widget, bool on) {
  if (widget) widget->set_interactable(on);
}
}  // namespace

void OpenCloseAnimController::Data::reflect(sv::Fields<Data>& f) {
  f.field("prefabName", &Data::prefabName).field("active", &Data::active);
}

void OpenCloseAnimController::reflect(sv::TypeBuilder<OpenCloseAnimController>& t) {
  t.field("openButton", &OpenCloseAnimController::openButton,
             "the panel's Open button")
      .field("closeButton", &OpenCloseAnimController::closeButton,
             "the panel's Close button")
      .field("spawnParent", &OpenCloseAnimController::spawnParent,
             "where the loaded model sits")
      .field("widthSlider", &OpenCloseAnimController::widthSlider,
             "the width slider it locks while moving")
      .field("heightSlider", &OpenCloseAnimController::heightSlider,
             "the height slider it locks")
      .field("datas", &OpenCloseAnimController::datas,
             "per model name: whether it animates")
      .field("onAnimationFinished", &OpenCloseAnimController::onAnimationFinished,
             "the finish signal the product invokes")
      .state("pendingModel", &OpenCloseAnimController::pendingModel)
      .handler("Open", &OpenCloseAnimController::Open)
      .handler("Close", &OpenCloseAnimController::Close)
      .handler("OpenLogicFinished", &OpenCloseAnimController::OpenLogicFinished)
      .handler("CloseLogicFinished", &OpenCloseAnimController::CloseLogicFinished)
      .handler("Disable", &OpenCloseAnimController::Disable)
      .handler("SetSliderInteractable", &OpenCloseAnimController::SetSliderInteractable);
}

void OpenCloseAnimController::Open() {
  show(openButton, false);
  show(closeButton, true);
  interactable(closeButton, false);
  // The listener goes on before the event is raised, so a product that finishes at once
  // (inside the raise) is still heard.
  sv::Ref<OpenCloseAnimController> self(this);
  onAnimationFinished.add_listener(this, [self](const sv::Value&) {
    if (self) self->OpenLogicFinished();
  });
  // The press keeps its own number. If press_ was 4, this press is 5, and a finish inside the
  // raise makes it 6, so the comparison below fails and no time limit is started.
  const unsigned press = ++press_;
  // Read before the raise, so it tells whether anyone was listening at the moment of the press.
  const bool heard = !OnOpenedEvent.empty();
  OnOpenedEvent.raise();
  if (press != press_) return;  // finished inside the raise
  if (!heard) {
    sv::log_warning("OpenCloseAnimController: nothing opens " + ProductName() + "; the panel returns");
    OpenLogicFinished();
    return;
  }
  sv::start_routine(*this, FinishBound(press, false));
}

void OpenCloseAnimController::Close() {
  // The sliders are locked before the event goes out, so the panel's size controls are already off
  // when the product starts to move.
  SetSliderInteractable(false);
  show(closeButton, false);
  show(openButton, true);
  interactable(openButton, false);
  sv::Ref<OpenCloseAnimController> self(this);
  onAnimationFinished.add_listener(this, [self](const sv::Value&) {
    if (self) self->CloseLogicFinished();
  });
  const unsigned press = ++press_;
  const bool heard = !OnClosedEvent.empty();
  OnClosedEvent.raise();
  if (press != press_) return;  // finished inside the raise
  if (!heard) {
    sv::log_warning("OpenCloseAnimController: nothing closes " + ProductName() + "; the panel returns");
    CloseLogicFinished();
    return;
  }
  sv::start_routine(*this, FinishBound(press, true));
}

// Waits out the limit for one press. Routines of earlier presses are not stopped; they wake with
// an old number and leave without touching the panel.
sv::Routine OpenCloseAnimController::FinishBound(unsigned press, bool closing) {
  co_await sv::wait_seconds(kFinishBound);
  if (press != press_) co_return;  // it finished, or the panel was reset
  sv::log_warning("OpenCloseAnimController: " + ProductName() + " did not finish " +
                  (closing ? "closing" : "opening") + " within " + std::to_string(static_cast<int>(kFinishBound)) +
                  " s; the panel returns");
  if (closing) CloseLogicFinished();
  else OpenLogicFinished();
}

// Gives a name for the log, trying the catalogue item's name, then its assetName when that is
// empty, then the first node under spawnParent, and last a fixed text.
std::string OpenCloseAnimController::ProductName() const {
  ARController* c = ARController::Instance();
  if (const item* it = c ? c->GetItem() : nullptr) return it->name.empty() ? it->assetName : it->name;
  if (spawnParent && spawnParent->child_count() > 0) return spawnParent->child(0)->name();
  return "the product";
}

void OpenCloseAnimController::OpenLogicFinished() {
  // Makes the number held by this press's FinishBound stale, so the time limit does not release
  // the panel a second time.
  ++press_;
  SetSliderInteractable(true);
  interactable(closeButton, true);
  RemoveRunTimeListeners();
}

void OpenCloseAnimController::CloseLogicFinished() {
  ++press_;
  // The sliders stay locked while the product is closed.
  interactable(openButton, true);
  RemoveRunTimeListeners();
}

// Puts the panel in the open state whatever was under way. The count goes up first, which ends any
// waiting time limit, and the finish listener is removed before the width is set to 0.
void OpenCloseAnimController::Disable() {
  ++press_;
  show(openButton, false);
  show(closeButton, true);
  interactable(closeButton, true);
  interactable(openButton, false);
  RemoveRunTimeListeners();
  SetSliderInteractable(true);
  // Raises the width events through the slider's own binding when the value changes.
  if (widthSlider) widthSlider->set_value(0);
}

void OpenCloseAnimController::SetSliderInteractable(bool value) {
  interactable(widthSlider, value);
  interactable(heightSlider, value);
}

void OpenCloseAnimController::on_enable() { pendingModel = !ApplyModelSettings(); }

void OpenCloseAnimController::update() {
  // Tries again each frame until a model is there, then stops, so the settings are applied once
  // per enabling.
  if (pendingModel) pendingModel = !ApplyModelSettings();
}

bool OpenCloseAnimController::ApplyModelSettings() {
  if (!spawnParent) return false;
  // The first child that stays: a model being replaced is on its way out.
  sv::Node* loaded = nullptr;
  // Children waiting to be destroyed are skipped. If there are no others the result is false and
  // update tries again.
  for (std::size_t i = 0; i < spawnParent->child_count() && !loaded; ++i)
    if (!spawnParent->child(i)->destroy_pending()) loaded = spawnParent->child(i);
  if (!loaded) return false;
  const std::string& model = loaded->name();
  for (const Data& d : datas) {
    // Names must match exactly and the first matching entry wins. A model without an entry leaves
    // the buttons and sliders as they are, yet still counts as handled, so the search is not
    // repeated.
    if (d.prefabName != model) continue;
    SetSliderInteractable(true);
    show(closeButton, d.active);
    RemoveRunTimeListeners();
    break;
  }
  return true;
}

void OpenCloseAnimController::RemoveRunTimeListeners() {
  // Only this controller's own listeners: the bindings authored on the panel stay.
  onAnimationFinished.remove_listeners(this);
}

}  // namespace sv::app
