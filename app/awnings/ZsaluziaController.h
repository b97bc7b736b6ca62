// ZsaluziaController: the newer line's external venetian blind. Stretches the base parts
// and every slat to the chosen width and height by blend weights, builds the slat stack out
// of 4.5 cm modules over a 24 cm border so that their number follows the height, writes the
// size label, and tilts the slats between their open pose and the closed pose of module 0's
// child 0 over one second when the panel's Close and Open are pressed.
//
// A module has three children in this order: 0 the closed slat's reference pose, 1 the slat
// (with its own blend-shape mesh), 2 the attachment point where the next module begins. The
// model delivers the first module in objectList.
#pragma once
#include <functional>
#include <vector>

#include "app/awnings/ProductConventions.h"
#include "app/common/SingletonBase.h"
#include "engine/core/field.h"
#include "engine/core/math.h"
#include "engine/core/registry.h"
#include "engine/time/routine.h"

namespace sv::app {

class ZsaluziaController : public SingletonBase<ZsaluziaController> {
 public:
  static constexpr float prefabHeight = 4.5f;  // one slat module, cm
  static constexpr float borderHeight = 24;    // height not covered by modules, cm
  static constexpr std::size_t kAttachChild = 2;
  static constexpr ModuleStack kStack{prefabHeight, borderHeight, kAttachChild};

  // Authored (with the model).
  SizeData baseWidth, baseHeight;
  SizeData prefabWidth;  // its shape and range go to each module's slat; rnd unused
  sv::TemplateRef Prefab;
  sv::Ref<sv::Node> prefabParent;
  std::vector<sv::Ref<sv::Node>> objectList;

  // Run-time state.
  float wnum = 0, hnum = 0;
  sv::Quat startRot{1, 0, 0, 0};  // open slat pose, saved when closing begins
  sv::Vec3 startPos{0};
  bool hasOpenPose = false;  // a close has saved startPos / startRot

  static void reflect(sv::TypeBuilder<ZsaluziaController>& t);

  void on_enable() override;
  void start() override;
  void on_destroy() override;

  void SetRAWWidth(float num);
  void SetRAWHeight(float num);
  void ClosedEnventListener();
  void OpenedEventListener();
  void SetPrefabs();
  void RefreshSizeText();

  sv::Routine Close(std::function<void()> onAnimFinished);
  sv::Routine Open(std::function<void()> onAnimFinished);

 private:
  float HeightCm() const;  // the raw height with the item's limits
  ItemLimits limits_;      // the item's, as the last size event gave them
  // Slat (child 1) of a module; null when the module is gone or incomplete.
  static sv::Node* Slat(const sv::Ref<sv::Node>& module);
  sv::Routine Move(sv::Vec3 fromPos, sv::Quat fromRot, sv::Vec3 toPos, sv::Quat toRot,
                   std::function<void()> onAnimFinished);
  ProductSubscriptions subs_;
};

}  // namespace sv::app
