// What the application controller calls on components that other folders implement: the
// RAL colour rows and their selector controls, the inner-texture row, and the open/close
// sequencer. Each real component derives from its hook here, so the controller's authored
// lists (ralGroups, ralSelectors, innerTextureGroup, openCloseControll) take it unchanged:
//
//   class RalGroup : public RalGroupHook { public: void Refresh() override; ... };
#pragma once
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/event_list.h"

namespace sv::app {

// One row of RAL swatches: rebuilds itself for the current item and colour category.
class RalGroupHook : public sv::Component {
 public:
  virtual void Refresh() = 0;
};

// The control that opens one RAL row: shows itself only when its row offers something.
class RALSelectorHook : public sv::Component {
 public:
  virtual void Check() = 0;
};

// The row of inner-texture swatches.
class InnerTextureGroupHook : public sv::Component {
 public:
  virtual void Refresh() = 0;
};

// The workspace's open/close sequencer as product components see it: they subscribe to the
// two events and invoke onAnimationFinished when their motion is over.
class OpenCloseAnimControllerHook : public sv::Component {
 public:
  sv::Event<> OnOpenedEvent;
  sv::Event<> OnClosedEvent;
  sv::EventList onAnimationFinished;
};

}  // namespace sv::app
