// SetSize: the textile blind. Its fabric is a chain of 38 cm modules (each with a
// TextilAnimation) that grows and shrinks module by module with the chosen height; 14 cm of
// the height (cassette and bottom bar) is not fabric, and the last module is rolled out by
// what remains. Width and height also drive lists of blend shapes, a tilt angle and a leg,
// and opening / closing rolls the modules out first to last / in last to first.
#pragma once
#include "app/workspace/product_panel.h"
#include "app/workspace/ProductSubscriptions.h"
#include <cstdint>
#include <vector>

#include "app/sizing/SizeData.h"
#include "engine/anim/curve.h"
#include "engine/core/component.h"
#include "engine/core/field.h"
#include "engine/core/math.h"
#include "engine/core/registry.h"

namespace sv {
class BlendShapeRenderer;
class MeshFilter;
}  // namespace sv

namespace sv::app {

class SetSize : public sv::Component {
 public:
  using SizeData = sv::app::SizeData;
  static constexpr float textilWidth = 38;  // one module, centimetres
  static constexpr float kFixedCm = 14;     // the height no module covers

  // ---- authored (come with the model) ----
  std::vector<SizeData> widthObjects, heightObjects;
  sv::TemplateRef textilPrefab;
  SizeData textilData;                    // width stretch of every module (its rnd unused)
  std::vector<sv::Ref<sv::Node>> textilList;  // chain order; delivered with the first module
  sv::AnimationCurve animCurve;           // raw height -> tilt factor
  float angleMin = 0, angleMax = 0;
  sv::Vec3 endPos{0};
  sv::Ref<sv::Node> angleObject, legObject;

  // ---- run-time state ----
  sv::Vec3 startPos{0};
  sv::Vec3 angles{0};
  sv::Ref<sv::BlendShapeRenderer> mf;
  float wnum = 0, hnum = 0;
  std::vector<sv::Ref<sv::MeshFilter>> mfs;
  std::int32_t lastIndex = -1;

  static void reflect(sv::TypeBuilder<SetSize>& t);

  void start() override;
  void on_destroy() override;
  // While the modules roll in or out, the bottom bar (legObject) keeps to the foot of the
  // last module, so it rises into the cassette with the fabric and comes down with it.
  void update() override;

  void SetRAWWidth(float num);
  void SetRAWHeight(float num);
  void SetTextils();
  void OpenedEventListener();
  void ClosedEnventListener();
  void OpenInverse(int index);
  void CloseInverse(int index);

  // The module count wanted for a height in centimetres, and the last one's roll-out.
  static int ModulesFor(float heightCm);
  static float LastRollOutFor(float heightCm);

 private:
  bool AppendModule();
  // One module's roll (out for step +1, in for -1), then the next module's in that
  // direction, and the finish after the chain's end.
  void Roll(int index, int step);
  void Finished();
  void BeginRoll();
  bool rolling_ = false;
  sv::Vec3 legFromFoot_{0};  // world offset of the bar from the last module's foot
  ProductSubscriptions subs_;
  ItemLimits limits_;  // the item's, as the last size event gave them
};

}  // namespace sv::app
