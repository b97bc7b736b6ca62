// CaldoreviaController: the bioclimatic pergola, a frame on legs under a roof of turning
// lamellae. Stretches the frame to the width and depth, moves the legs with both, builds the
// lamella row out of 18.9 cm modules over a 20 cm border so that their number follows the
// depth, turns the lamellae between shut (0 deg) and open (-51 deg) over a second, applies
// the angle control to the frame's depth position and the legs' shape, and turns the body:
// continuously while a turn button is held on the floor, through the wall-mounting variants
// (one per press, each with its own legs) on a wall.
//
// A lamella module has two children: 0 the lamella (turned, carries the width mesh), 1 the
// attachment point of the next module. The body that is turned and offset is child 0 of the
// component's own node.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "app/awnings/ProductConventions.h"
#include "app/common/SingletonBase.h"
#include "engine/core/field.h"
#include "engine/core/math.h"
#include "engine/core/registry.h"
#include "engine/time/routine.h"

namespace sv::app {

class PlaneHit;

class CaldoreviaController : public SingletonBase<CaldoreviaController> {
 public:
  static constexpr float prefabHeight = 18.9f;  // lamella pitch, cm
  static constexpr float borderHeight = 20;     // depth not covered by modules, cm
  static constexpr std::size_t kAttachChild = 1;
  static constexpr ModuleStack kStack{prefabHeight, borderHeight, kAttachChild};
  static constexpr float kOpenAngle = -51;
  static constexpr float kTurnPerFrame = 0.4f;
  // On a wall: the body where the current variant puts it for the current width.
  void PlaceBodyForWidth();

  struct OffsetData {
    sv::Vec3 posOffset{0};
    sv::Vec3 eulerOffset{0};
    sv::Vec3 minWidth{0}, maxWidth{0};
    std::vector<std::int32_t> legsIndex;
    static void reflect(sv::Fields<OffsetData>& f);
  };
  struct LegData {
    sv::Ref<sv::Node> Leg;
    float minLength = 0, maxLength = 0;
    float minWidth = 0, maxWidth = 0;
    static void reflect(sv::Fields<LegData>& f);
  };

  // Authored (with the model).
  SizeData baseWidth, baseHeight;
  SizeData prefabWidth;  // shape and range for each module's lamella; rnd unused
  std::vector<OffsetData> offsets;
  std::vector<LegData> legs;
  sv::TemplateRef Prefab;
  sv::Ref<sv::Node> prefabParent;
  std::vector<sv::Ref<sv::Node>> objectList;
  float min = 0, max = 1, current = 0;
  float minBlendValue = 0, maxBlendValue = 0;
  float minZPos = 0, maxZPos = 0;

  // Run-time state.
  float wnum = 0, hnum = 0;
  bool rotatingRight = false, rotatingLeft = false;
  sv::Ref<PlaneHit> planeHit;
  std::int32_t currentOffsetIndex = 0;

  static void reflect(sv::TypeBuilder<CaldoreviaController>& t);

  void OnAwake() override;
  void on_enable() override;
  void start() override;
  void update() override;
  void on_destroy() override;

  void SetRAWWidth(float num);
  void SetRAWHeight(float num);
  void SetPrefabs();
  void OnAngleChanged(float id);
  void ClosedEnventListener();
  void OpenedEventListener();
  void RotateUI_Right_DOWN() { rotatingRight = true; }
  void RotateUI_Right_UP() { rotatingRight = false; }
  void RotateUI_Left_DOWN() { rotatingLeft = true; }
  void RotateUI_Left_UP() { rotatingLeft = false; }
  void RefreshSizeText();

  sv::Node* Body() const;
  bool OnWall() const;

 private:
  sv::Routine Turn(float from, float to, std::function<void()> onAnimFinished);
  float HeightCm() const;  // the raw height with the item's limits
  ItemLimits limits_;      // the item's, as the last size event gave them
  ProductSubscriptions subs_;
};

}  // namespace sv::app
