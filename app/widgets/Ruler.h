// Ruler: measuring settings authored on a node; nothing reads them.
#pragma once
#include "engine/core/component.h"
#include "engine/core/math.h"

namespace sv::app {

class Ruler : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<Ruler>& t);
  float TargetDistance = 0;
  float pointRadius = 0;
  sv::Color color{1, 0, 0, 1};
  // Named as authored; they hide Component::start, which a Ruler never needs.
  sv::Ref<sv::Node> start;
  sv::Ref<sv::Node> end;
  bool preciseData = false;
};

}  // namespace sv::app
