#include "app/widgets/AngleTest.h"

namespace sv::app {

void AngleTest::update() {
  // look_at leaves the rotation alone when the target sits on the node.
  if (const sv::Node* t = Target.get()) transform().look_at(t->transform().position());
}

}  // namespace sv::app
