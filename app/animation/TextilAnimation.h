// TextilAnimation: one module of the textile blind's fabric chain. Its roll-out p (0 rolled
// in, 1 rolled out) shows two ways at once: the module slides from its rolled-in point
// `endPoint` to its rolled-out point, and its roll blend shape goes from weight 100 to 0.
// The sizing sets a roll-out at once (Animate); opening and closing roll whole modules over
// one second (OpenEnumerator / CloseEnumerator), and opening returns each module to the
// roll-out Animate gave it last (fully out for a module never given one).
#pragma once
#include <cstdint>
#include <functional>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/registry.h"
#include "engine/render/fwd.h"
#include "engine/time/routine.h"

namespace sv {
}

namespace sv::app {

class TextilAnimation : public sv::Component {
 public:
  // ---- authored (come with the module template) ----
  sv::Ref<sv::Node> closedPoint;  // its local position is the rolled-in point unless useStartPoint
  std::int32_t blendIndex = 0;    // the roll shape
  bool useStartPoint = false;
  sv::Vec3 endPoint{0};           // the rolled-in local position

  // ---- run-time state ----
  sv::Vec3 startPoint{0};
  sv::Ref<sv::BlendShapeRenderer> rnd;
  float lastBlendValue = 1;  // unclamped
  sv::Vec3 lastLocalPos{0};

  static void reflect(sv::TypeBuilder<TextilAnimation>& t);

  void on_enable() override;

  void Animate(float percent);
  void Open(std::function<void()> onOpened);
  void Close(std::function<void()> onClosed);
  sv::Routine OpenEnumerator(std::function<void()> onOpened);
  sv::Routine CloseEnumerator(std::function<void()> onClosed);

 private:
  void SetRoll(float weight);
  sv::Vec3 RolledOut(bool forRoutine) const;
};

}  // namespace sv::app
