// SetLayoutSize: every frame this node's top edge follows the vertical anchored position of
// lineGameObject (its upper-right offset gets that y; its x stays).
#pragma once
#include "engine/core/component.h"

namespace sv::app {

class SetLayoutSize : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<SetLayoutSize>& t);
  sv::Ref<sv::Node> lineGameObject;  // authored

  void update() override;
};

}  // namespace sv::app
