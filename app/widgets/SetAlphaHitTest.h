// SetAlphaHitTest: when it starts, touches on pixels of the node's image whose alpha is
// below alphaVal pass through to whatever lies below.
#pragma once
#include "engine/core/component.h"

namespace sv::app {

class SetAlphaHitTest : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<SetAlphaHitTest>& t);
  float alphaVal = 0.1f;  // authored

  void start() override;
};

}  // namespace sv::app
