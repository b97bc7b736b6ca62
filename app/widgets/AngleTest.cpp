#include "app/widgets/AngleTest.h"

#include "engine/core/registry.h"

namespace sv::app {

void AngleTest::update() {
  // look_at leaves the rotation alone when the target sits on the node.
  if (const sv::Node* t = Target.get()) transform().look_at(t->transform().position());
}

void AngleTest::reflect(sv::TypeBuilder<AngleTest>& t) {
  t.field("Target", &AngleTest::Target);
}

}  // namespace sv::app
