/*
 * Names the settings for the registry, with start and end as node references; the code has no
 * other behaviour.
 */
#include "app/widgets/Ruler.h"

#include "engine/core/registry.h"

namespace sv::app {

void Ruler::reflect(sv::TypeBuilder<Ruler>& t) {
  t.field("TargetDistance", &Ruler::TargetDistance)
      .field("pointRadius", &Ruler::pointRadius)
      .field("color", &Ruler::color)
      .field("start", &Ruler::start)
      .field("end", &Ruler::end)
      .field("preciseData", &Ruler::preciseData);
}

}  // namespace sv::app
