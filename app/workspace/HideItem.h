// HideItem: a trigger volume that shows (show) or hides (!show) the renderer of whatever
// collider enters it. Put it beside a trigger collider on the same node.
#pragma once
#include "engine/core/component.h"

namespace sv::app {

class HideItem : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<HideItem>& t);
  bool show = false;  // authored

  void on_trigger_enter(sv::Collider& other) override;
};

}  // namespace sv::app
