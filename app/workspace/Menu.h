// Menu: slides a panel in and out through its animator's "menuon" / "menuoff" triggers.
#pragma once
#include "engine/anim/fwd.h"
#include "engine/core/component.h"

namespace sv {
}

namespace sv::app {

class Menu : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<Menu>& t);
  sv::Ref<sv::Animator> animator;  // authored

  void Toggle(bool toggle);
};

}  // namespace sv::app
