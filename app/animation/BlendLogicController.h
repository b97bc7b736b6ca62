// BlendLogicController: a one-second blend of shapes 0 and 2 of one blend-shape mesh
// between a closed pose (blend004, blend003) and the weights saved when closing began.
// Several blends may run at once if pressed again within the second; the one started last
// writes last in each frame.
#pragma once
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/registry.h"
#include "engine/render/fwd.h"
#include "engine/time/routine.h"

namespace sv {
}

namespace sv::app {

class BlendLogicController : public sv::Component {
 public:
  // Authored.
  sv::Ref<sv::BlendShapeRenderer> skinnedMesh;
  float blend004 = -60;  // closed weight of shape 0
  float blend003 = -45;  // closed weight of shape 2

  // Run-time state: the weights when the last Close() began (0 before any).
  float startBlend004 = 0;
  float startBlend003 = 0;

  static void reflect(sv::TypeBuilder<BlendLogicController>& t);

  void Close();
  void Open();

 private:
  sv::Routine Blend(float from0, float from2, float to0, float to2);
};

}  // namespace sv::app
