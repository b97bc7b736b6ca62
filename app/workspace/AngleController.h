// AngleController: the angle slider of the control panel. Each product sets its range and
// meaning when it starts (Init) and listens to OnAngleChanged; the slider's value-changed
// binding is OnChanged, angle buttons call SelectAngle.
//
//   AngleController::Instance()->Init(1, 4, 1, true);   // four whole steps, shows angleUI
//   AngleController::Instance()->OnAngleChanged.add(this, &Awning::OnAngleChanged);
#pragma once
#include "app/common/SingletonBase.h"
#include "engine/core/event.h"
#include "engine/ui/fwd.h"

namespace sv::ui {
}

namespace sv::app {

class AngleController : public SingletonBase<AngleController> {
 public:
  static void reflect(sv::TypeBuilder<AngleController>& t);
  sv::Event<float> OnAngleChanged;
  sv::Ref<sv::Node> angleUI;        // authored: holds the slider
  sv::Ref<sv::ui::Slider> slider;   // found below angleUI on first use, then kept

  void Init(float min, float max, float current, bool whole);
  void OnChanged(float index);
  void SelectAngle(int id);
};

}  // namespace sv::app
