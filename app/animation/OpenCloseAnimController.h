// OpenCloseAnimController: the panel's Open and Close buttons and the size sliders' lock,
// and the handshake with the product component on the loaded model.
//
//   Close pressed: sliders locked, Close hidden, Open shown but not interactable,
//                  OnClosedEvent raised; the product moves and, when done, invokes
//                  onAnimationFinished -> CloseLogicFinished: Open becomes interactable.
//   Open pressed:  Open hidden, Close shown but not interactable, OnOpenedEvent raised;
//                  the finish signal -> OpenLogicFinished: sliders and Close released.
//
// Each press adds one run-time listener to onAnimationFinished and the finish handler drops
// it again, so a finish signal is consumed once; Disable() (the panel reset) drops it too,
// so a signal from a motion that was under way changes nothing. Products reach the
// controller as ARController::Instance()->openCloseControll.
//
// Nothing a model does may lock the panel: a product that does not finish within
// kFinishBound seconds (or that nobody listens for) is logged by name and the panel is
// released as if it had finished.
#pragma once
#include <string>
#include <vector>

#include "app/workspace/panel_hooks.h"
#include "engine/core/object.h"
#include "engine/core/registry.h"
#include "engine/time/routine.h"
#include "engine/ui/fwd.h"

namespace sv::app {

class OpenCloseAnimController : public OpenCloseAnimControllerHook {
 public:
  // Per-model start settings: the model node's name, and whether Close is shown with it.
  struct Data {
    std::string prefabName;
    bool active = true;
    static void reflect(sv::Fields<Data>& f);
  };

  // Authored.
  sv::Ref<sv::ui::Button> openButton, closeButton;
  sv::Ref<sv::Node> spawnParent;  // its first child is the loaded model
  sv::Ref<sv::ui::Slider> widthSlider, heightSlider;
  std::vector<Data> datas;

  // Run-time state: the model's settings are still to be applied (none was loaded when
  // the panel was enabled; bundle models arrive a few frames later).
  bool pendingModel = false;

  static void reflect(sv::TypeBuilder<OpenCloseAnimController>& t);

  void Open();
  void Close();
  void OpenLogicFinished();
  void CloseLogicFinished();
  void Disable();
  void SetSliderInteractable(bool value);

  void on_enable() override;
  void update() override;

  static constexpr double kFinishBound = 20;  // game seconds; the slowest motion takes a few

 private:
  sv::Routine FinishBound(unsigned press, bool closing);
  std::string ProductName() const;
  unsigned press_ = 0;  // counts presses; a finish or a reset ends the bound of that press
  // Applies the first matching entry of datas to the loaded model; false when none is loaded.
  bool ApplyModelSettings();
  void RemoveRunTimeListeners();
};

}  // namespace sv::app
