// AngleTest: every frame the node turns its forward axis towards Target.
#pragma once
#include "engine/core/component.h"

namespace sv::app {

class AngleTest : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<AngleTest>& t);
  sv::Ref<sv::Node> Target;  // authored

  void update() override;
};

}  // namespace sv::app
