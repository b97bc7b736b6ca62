// BasicNew: the folding-arm awning. Stretches its parts and fabric to the width through
// their blend limiters, shows two, three or four arms by width, limits the arm length the
// height slider offers for that width and swaps in the arm set of the chosen length, poses
// arm joints, front bar and fabric from the four-step angle control, keeps the front bar on
// the arm ends every frame, drives the model's step / in-out states, and closes and opens
// on the open/close controller's events.
//
// The height slider of an awning is a whole-number slider of arm-length steps k = 0..5
// (150, 200, 250, 300, 325, 350 cm); everything indexed by "the step" here means k.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/awnings/ProductConventions.h"
#include "engine/core/component.h"
#include "engine/core/field.h"
#include "engine/core/math.h"
#include "engine/core/registry.h"
#include "engine/time/routine.h"

namespace sv {
class Animator;
class BlendShapeRenderer;
}  // namespace sv

namespace sv::app {

class BlendLimiters;

class BasicNew : public sv::Component {
 public:
  struct OffsetData {
    sv::Ref<sv::Node> objTransfrom;
    float offset = 0;
    float dir = 0;
    sv::Vec3 startPos{0};  // captured at start
    static void reflect(sv::Fields<OffsetData>& f);
  };
  struct ArmData {
    std::string id;
    std::vector<sv::Ref<sv::Node>> arms;        // shown only for this step
    std::vector<sv::Ref<sv::Node>> connectors;  // 0 left, 1 right arm end at the front bar
    static void reflect(sv::Fields<ArmData>& f);
  };
  struct InnerData {
    std::string id;
    float angle = 0;
    sv::Vec2 blendOffset{0};  // only x is used
    static void reflect(sv::Fields<InnerData>& f);
  };
  struct AngleData {
    float connectorAngle = 0;
    float frontMainPartAngle = 0;
    sv::Vec3 frontMainPartLocalPosition{0};
    sv::Vec3 frontTextilePartAngle{0};
    std::vector<InnerData> textileAngle;  // by arm-length step
    float GetTextileAngle(int index) const;
    sv::Vec2 GetTextileOffset(int index) const;
    static void reflect(sv::Fields<AngleData>& f);
  };

  // Authored (with the model).
  std::vector<OffsetData> offsetData;
  std::vector<ArmData> armData;
  std::vector<sv::Ref<sv::BlendShapeRenderer>> toSetSize, toSetSizeRev, toSetSpecials;
  std::vector<AngleData> angles;
  std::vector<sv::Ref<sv::Node>> connectors;
  sv::Ref<sv::Node> threeArm;
  std::vector<sv::Ref<sv::Node>> fourArms;
  sv::Ref<sv::Animator> animator;
  std::vector<sv::Ref<sv::Animator>> openCloseAnimators;
  sv::Ref<sv::Node> front, frontMainPart, frontTextilePart;
  float min = 1, max = 1;  // fabric texture scale over the width
  std::int32_t frame_number = 1;
  bool inout = false;

  // The arm ends the front bar follows: authored for the modelled pose, then the current
  // arm set's (SetRAWHeight).
  sv::Ref<sv::Node> leftConnectPoint, rightConnectPoint;

  // Run-time state.
  float xOffsetFromMid = 0, zOffsetFromMid = 0;
  float currentHeightNumb = 0, hnum = 0, wnum = 0;
  std::int32_t lastAngleIndex = 1;
  std::int32_t lastAngleSaved = 1;
  // Closed: the step commands wait until it is open again (the arms would swing out bare),
  // and an angle chosen meanwhile is the one it opens to.
  bool closed = false;
  sv::Vec3 threeArmStartSize{1};
  std::vector<sv::Vec3> fourArmStartSizes;

  static void reflect(sv::TypeBuilder<BasicNew>& t);

  void start() override;
  void update() override;
  void on_disable() override;
  void on_destroy() override;

  bool IsClosed() const { return closed; }
  void UpClicked();
  void DownClicked();
  void InClicked();
  void OutClicked();
  void SetWidth(float num);
  void SetRAWWidth(float num);
  // The raw width event: the width applied, the arm range offered after every width handler.
  void Width(const SizeEvent& e);
  void SetHeight(float num);
  void SetRAWHeight(float num);
  void OnAngleChanged(float id);
  void ClosedEnventListener();
  void OpenedEventListener();
  void UpdateFrontPos();
  // The longest arm (cm) allowed for a raw width; also shows or hides the extra arms.
  float GetLimit(float currentWidth);
  static float GetSliderNumber(float numb);
  // The limit table alone, by width in centimetres.
  static float LimitForWidth(float w);
  // The arms' length in cm at a height-slider step (0 outside the steps).
  static float ArmLength(int step);

  int Step() const;  // k: the raw height truncated toward zero

 private:
  sv::Routine SliderRoutine();
  void RefreshSizeText();
  void JumpToFrame();
  bool FrontMid(sv::Vec3& m) const;
  const AngleData* Angle(int index) const;
  float TextileOffset(int angleIndex) const;
  static BlendLimiters* LimiterOf(const sv::Ref<sv::BlendShapeRenderer>& r);
  ProductSubscriptions subs_;
  ItemLimits limits_;            // the item's, as the last size event gave them
  bool started_ = false;
  // Queues the step while closed (true); false when it can run now.
  bool WaitWhileClosed(void (BasicNew::*step)());
  std::vector<void (BasicNew::*)()> pendingSteps_;  // step commands given while closed
};

}  // namespace sv::app
