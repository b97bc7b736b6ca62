// EditorARController: a stand-in event hub for previewing a model in the scene editor, outside
// play mode, where no ARController runs. A plain object, made on first use. It has ten of the
// controller's twelve events (no OnThirdSet, no OnInnerTextureSet) and three raisers.
#pragma once
#include "engine/core/event.h"
#include "engine/core/math.h"

namespace sv::app {

class EditorARController {
 public:
  static EditorARController& Instance();

  sv::Event<float> OnWidthSet, OnHeightSet, OnRAWWidthSet, OnRAWHeightSet;
  sv::Event<sv::Color> OnFirstSet, OnSecondSet;
  sv::Event<> OnUpClicked, OnDownClicked, OnInClicked, OnOutClicked;

  void SetWidth(float num);  // logs "Set width: " and the value first
  void SetRAWWidth(float num);
  void SetHeight(float num);
};

}  // namespace sv::app
