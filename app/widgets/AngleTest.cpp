#include "app/widgets/AngleTest.h"

#include "engine/core/registry.h"
#include "engine/core/require.h"

namespace sv::app {

void AngleTest::update() {
  // look_at leaves the rotation alone when the target sits on the node.
  transform().look_at(sv::require(Target, "AngleTest.Target").transform().position());
}

void AngleTest::reflect(sv::TypeBuilder<AngleTest>& t) {
  t.field("Target", &AngleTest::Target);
}

}  // namespace sv::app
