/*
 * Blends two shape weights of one mesh to a closed pose and back over about a second. Close saves
 * the present weights before it starts a blend to the authored ones, and Open blends from wherever
 * the mesh is now to the saved pair.
 */
#include "app/animation/BlendLogicController.h"

#include <algorithm>

#include "engine/core/require.h"
#include "engine/render/renderer.h"
#include "engine/time/clock.h"

namespace sv::app {

void BlendLogicController::reflect(sv::TypeBuilder<BlendLogicController>& t) {
  t.field("skinnedMesh", &BlendLogicController::skinnedMesh,
             "the mesh posed closed and back")
      .field("blend004", &BlendLogicController::blend004,
             "shape 0's weight when closed")
      .field("blend003", &BlendLogicController::blend003,
             "shape 2's weight when closed")
      .state("startBlend004", &BlendLogicController::startBlend004)
      .state("startBlend003", &BlendLogicController::startBlend003)
      .handler("Close", &BlendLogicController::Close)
      .handler("Open", &BlendLogicController::Open);
}

void BlendLogicController::Close() {
  auto& mesh = sv::require(skinnedMesh, "BlendLogicController.skinnedMesh");
  startBlend004 = mesh.get_blend_shape_weight(0);
  startBlend003 = mesh.get_blend_shape_weight(2);
  sv::start_routine(*this, Blend(startBlend004, startBlend003, blend004, blend003));
}

void BlendLogicController::Open() {
  auto& mesh = sv::require(skinnedMesh, "BlendLogicController.skinnedMesh");
  // Starting from the current weights rather than the closed ones keeps an Open pressed during
  // closing from jumping.
  sv::start_routine(*this, Blend(mesh.get_blend_shape_weight(0), mesh.get_blend_shape_weight(2), startBlend004,
                                 startBlend003));
}

sv::Routine BlendLogicController::Blend(float from0, float from2, float to0, float to2) {
  float t = 0;
  for (;;) {
    // Time is added before the write and the exit is tested after it, so the last write has k at 1
    // and lands on the target. With frames of 0.4 s, a blend from 0 to -60 writes -24, -48 and
    // -60.
    t += sv::clock().delta_time();
    float k = std::clamp(t, 0.0f, 1.0f);
    if (sv::BlendShapeRenderer* r = skinnedMesh.get()) {
      r->set_blend_shape_weight(0, from0 + k * (to0 - from0));
      r->set_blend_shape_weight(2, from2 + k * (to2 - from2));
    }
    co_await sv::next_frame();
    if (t > 1) break;
  }
}

}  // namespace sv::app
