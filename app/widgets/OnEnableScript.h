// OnEnableScript / OnDisableScript: the screen's bindings run whenever the node (or the
// component) is enabled, or disabled (destruction included).
#pragma once
#include "engine/core/component.h"
#include "engine/core/event_list.h"

namespace sv::app {

class OnEnableScript : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<OnEnableScript>& t);
  sv::EventList onEnable;  // authored
  void on_enable() override { onEnable.invoke(); }
};

class OnDisableScript : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<OnDisableScript>& t);
  sv::EventList onDisable;  // authored
  void on_disable() override { onDisable.invoke(); }
};

}  // namespace sv::app
