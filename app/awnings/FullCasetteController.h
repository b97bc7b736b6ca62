// FullCasetteController: the full-cassette arm awning. The width stretches its parts by
// SizeData, shows a third arm for wide awnings and limits the arm length the height slider
// offers (whole steps k = 0..3: 150, 200, 250, 300 cm); the step swaps the arm set, the
// front bar's position and the fabric's projection shape; the angle control turns the rear
// part; closing is instant: the fabric rolls into the cassette (shape 1 at -94) and the
// front bar docks, and opening restores exactly what was there before.
#pragma once
#include <string>
#include <vector>

#include "app/awnings/ProductConventions.h"
#include "app/common/SingletonBase.h"
#include "engine/core/field.h"
#include "engine/core/math.h"
#include "engine/core/registry.h"
#include "engine/time/routine.h"

namespace sv {
class Animator;
class BlendShapeRenderer;
}  // namespace sv

namespace sv::app {

class FullCasetteController : public SingletonBase<FullCasetteController> {
 public:
  static constexpr float kClosedTextile = -94;

  struct OffsetData {
    sv::Ref<sv::Node> objTransfrom;
    float offset = 0;
    float dir = 0;
    sv::Vec3 startPos{0};  // captured at start
    static void reflect(sv::Fields<OffsetData>& f);
  };
  struct ArmData {
    std::string id;
    std::vector<sv::Ref<sv::Node>> arms;
    static void reflect(sv::Fields<ArmData>& f);
  };

  // Authored (with the model).
  std::vector<OffsetData> offsetData;
  std::vector<ArmData> armData;
  std::vector<SizeData> widthObjects;
  std::vector<float> textileBlending;  // fabric shape 1 per step
  sv::Ref<sv::Node> threeArm;
  sv::Ref<sv::Node> front;
  sv::Vec3 closedFrontPartPos{0};
  std::vector<sv::Vec3> frontPositions;  // per step
  sv::Ref<sv::BlendShapeRenderer> textile;
  // The front bar's valance in the fabric: its own material instance, scaled to the width
  // like the fabric's and painted by the same fabric picks.
  sv::Ref<sv::BlendShapeRenderer> valance;
  std::vector<sv::Ref<sv::Animator>> openCloseAnimators;
  float minAngle = 0, maxAngle = 0;
  sv::Ref<sv::Node> backRotator;
  float minScale = 1, maxScale = 1;

  // Run-time state.
  float wnum = 0, hnum = 0;
  sv::Vec3 threeArmStartSize{1};
  float lastTextilBlendValue = 0;
  sv::Vec3 lastFrontPartPosition{0};

  static void reflect(sv::TypeBuilder<FullCasetteController>& t);

  void on_enable() override;
  void start() override;
  void on_destroy() override;

  void SetRAWWidth(float num);
  // The raw width event: the width applied, the arm range offered after every width handler.
  void Width(const SizeEvent& e);
  void SetRAWHeight(float num);
  void OnAngleChanged(float value);
  void ClosedEnventListener();
  void OpenedEventListener();
  float GetLimit(float currentWidth);
  static float GetSliderNumber(float numb);
  static float LimitForWidth(float w);
  int Step() const;
  // The arms' length in cm at a height-slider step (0 outside the steps).
  static float ArmLength(int step);

 private:
  sv::Routine SliderRoutine();
  void RefreshSizeText();
  ProductSubscriptions subs_;
  ItemLimits limits_;  // the item's, as the last size event gave them
};

}  // namespace sv::app
