// DisableBounding: an empty marker. The slat builders put it on their auxiliary boxes and
// the textile sizing leaves the meshes that carry it alone.
#pragma once
#include "engine/core/component.h"

namespace sv::app {

class DisableBounding : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<DisableBounding>& t);
};

}  // namespace sv::app
