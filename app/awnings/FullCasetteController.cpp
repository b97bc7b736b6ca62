#include "app/awnings/FullCasetteController.h"

#include <algorithm>
#include <cmath>

#include "app/animation/BlendHelper.h"
#include "app/colours/ColorSetter.h"
#include "app/workspace/AngleController.h"
#include "app/workspace/SliderLimiter.h"
#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"

namespace sv::app {

namespace {
float lerp(float a, float b, float t) { return a + (b - a) * t; }
float clamp01(float t) { return std::clamp(t, 0.0f, 1.0f); }
}  // namespace

void FullCasetteController::OffsetData::reflect(sv::Fields<OffsetData>& f) {
  f.field("objTransfrom", &OffsetData::objTransfrom).field("offset", &OffsetData::offset).field("dir", &OffsetData::dir);
}
void FullCasetteController::ArmData::reflect(sv::Fields<ArmData>& f) {
  f.field("id", &ArmData::id).field("arms", &ArmData::arms);
}

void FullCasetteController::reflect(sv::TypeBuilder<FullCasetteController>& t) {
  t.field("dontDestroyOnLoad", &FullCasetteController::dontDestroyOnLoad,
             "kept for the modelling tool; no effect")
      .field("offsetData", &FullCasetteController::offsetData,
             "nodes the width moves sideways: offset x dir metres at raw width 1")
      .field("armData", &FullCasetteController::armData,
             "per arm set (id \"150 cm\" ...): the arm nodes shown for it")
      .field("widthObjects", &FullCasetteController::widthObjects,
             "blend shapes the width drives (cassette, cover, fabric, bar, valance, arms)")
      .field("textileBlending", &FullCasetteController::textileBlending,
             "the fabric's projection weight per arm set")
      .field("threeArm", &FullCasetteController::threeArm,
             "the middle arm, shown from 501 cm")
      .field("front", &FullCasetteController::front,
             "the front bar's node")
      .field("closedFrontPartPos", &FullCasetteController::closedFrontPartPos,
             "the front bar's local position when closed (at the cassette's mouth)")
      .field("frontPositions", &FullCasetteController::frontPositions,
             "the front bar's local position per arm set")
      .field("textile", &FullCasetteController::textile,
             "the fabric: its projection shape rolls it out, its stripes scale with the width")
      .field("valance", &FullCasetteController::valance,
             "the front bar's valance: its stripes scale with the width like the fabric's and fabric picks reach it")
      .field("openCloseAnimators", &FullCasetteController::openCloseAnimators,
             "animators Close and Open trigger with \"In\" and \"Out\" (the arms going in)")
      .field("minAngle", &FullCasetteController::minAngle,
             "the rear cover's smallest turn (degrees) on the angle control")
      .field("maxAngle", &FullCasetteController::maxAngle,
             "the rear cover's largest turn")
      .field("backRotator", &FullCasetteController::backRotator,
             "the rear cover the angle control turns")
      .field("minScale", &FullCasetteController::minScale,
             "the fabric's texture scale across at raw width 0")
      .field("maxScale", &FullCasetteController::maxScale,
             "the fabric's texture scale across at raw width 1")
      .state("wnum", &FullCasetteController::wnum)
      .state("hnum", &FullCasetteController::hnum)
      .state("threeArmStartSize", &FullCasetteController::threeArmStartSize)
      .state("lastTextilBlendValue", &FullCasetteController::lastTextilBlendValue)
      .state("lastFrontPartPosition", &FullCasetteController::lastFrontPartPosition)
      .handler("SetRAWWidth", &FullCasetteController::SetRAWWidth)
      .handler("SetRAWHeight", &FullCasetteController::SetRAWHeight)
      .handler("OnAngleChanged", &FullCasetteController::OnAngleChanged)
      .handler("ClosedEnventListener", &FullCasetteController::ClosedEnventListener)
      .handler("OpenedEventListener", &FullCasetteController::OpenedEventListener);
}

void FullCasetteController::on_enable() {
  subs_.Controller(this, &ARController::OnRAWWidthSet, &FullCasetteController::SetRAWWidth);
  subs_.Controller(this, &ARController::OnRAWHeightSet, &FullCasetteController::SetRAWHeight);
  subs_.OpenClose(this, &OpenCloseAnimControllerHook::OnClosedEvent, &FullCasetteController::ClosedEnventListener);
  subs_.OpenClose(this, &OpenCloseAnimControllerHook::OnOpenedEvent, &FullCasetteController::OpenedEventListener);
  if (AngleController* ac = AngleController::Instance())
    subs_.On(*ac, &AngleController::OnAngleChanged, this, &FullCasetteController::OnAngleChanged);
}

void FullCasetteController::on_destroy() {
  subs_.RemoveAll();
  ReleaseAwningPanel();
}

void FullCasetteController::start() {
  for (auto& o : offsetData)
    if (o.objTransfrom) o.startPos = o.objTransfrom->transform().local_position();
  RefreshSizeText();
  if (threeArm) {
    threeArmStartSize = threeArm->transform().local_scale();
    threeArm->transform().set_local_scale(sv::Vec3{0});
  }
  sv::start_routine(*this, SliderRoutine());
  if (AngleController* ac = AngleController::Instance()) ac->Init(0, 1, 0, false);
  OnAngleChanged(0);
}

sv::Routine FullCasetteController::SliderRoutine() {
  if (ARController* c = ARController::Instance())
    if (c->heightSlider) c->heightSlider->set_active(true);
  co_await WaitForSliderLimiter();
  SetRAWWidth(0);
}

int FullCasetteController::Step() const {
  if (!std::isfinite(hnum)) return 0;
  return static_cast<int>(std::trunc(std::clamp(hnum, -1e6f, 1e6f)));
}

void FullCasetteController::RefreshSizeText() {
  // The label's second number is the arm set's length (what the buyer orders), not a share
  // of the item's height range.
  ARController* c = ARController::Instance();
  if (!c) return;
  const float arm = ArmLength(Step());
  c->projectionCm = static_cast<int>(arm);
  c->SetSizeText(SizeLabel(WidthCentimetres(wnum), arm));
}

void FullCasetteController::SetRAWWidth(float num) {
  wnum = num;
  RefreshSizeText();
  for (const auto& s : widthObjects) s.Apply(num);
  const float limit = GetLimit(num);
  if (SliderLimiter* sl = SliderLimiter::Instance()) {
    sl->SetText(limit);
    ARController* c = ARController::Instance();
    sl->SetNewHeightMax(limit / 300 * (c ? c->currentHeight : 0));
    if (BlendHelper* bh = sl->get_component<BlendHelper>()) bh->SetSlider(GetSliderNumber(limit), true);
  }
  for (auto& o : offsetData)
    if (o.objTransfrom) o.objTransfrom->transform().set_local_position(o.startPos + sv::Vec3{0, o.dir * o.offset * num, 0});
  const float scale = lerp(minScale, maxScale, clamp01(num));
  std::shared_ptr<sv::Material> fabric = textile ? textile->material(0) : nullptr;
  if (fabric) fabric->set_main_texture_scale({scale, 1});
  std::shared_ptr<sv::Material> hem = valance ? valance->material(0) : nullptr;
  if (hem) hem->set_main_texture_scale({scale, 1});
  // The fabric picks go to these instances instead of the bundle's material.
  if (ColorSetter* cs = get_component<ColorSetter>(); cs && fabric && !cs->thirdMaterial.empty()) {
    const std::string parameter = cs->thirdMaterial[0].parameter;
    cs->thirdMaterial[0].material = fabric;
    const bool listed = std::any_of(cs->thirdMaterial.begin(), cs->thirdMaterial.end(),
                                    [&](const auto& m) { return m.material == hem; });
    if (hem && !listed) cs->thirdMaterial.push_back({hem, parameter});
  }
}

namespace {
// The arm table: from which width (cm) the longest arms a width carries are how long
// (239..240 keeps the shorter arm, as does anything below the table); a third arm from 501 cm.
struct ArmRow {
  float fromCm, armCm;
};
constexpr ArmRow kArmTable[] = {{240, 200}, {277, 250}, {340, 300}};
constexpr float kShortestArmCm = 150;
constexpr float kThreeArmsFromCm = 501;
// The arm lengths of the height slider's steps 0..3.
constexpr float kArmLengthsCm[] = {150, 200, 250, 300};
}  // namespace

float FullCasetteController::LimitForWidth(float w) {
  float arm = kShortestArmCm;
  for (const ArmRow& r : kArmTable)
    if (w >= r.fromCm) arm = r.armCm;
  return arm;
}

float FullCasetteController::GetLimit(float currentWidth) {
  // The width the label shows: the catalogue item's range, not a fixed one of its own.
  const float w = WidthCentimetres(currentWidth);
  if (threeArm) threeArm->transform().set_local_scale(w >= kThreeArmsFromCm ? threeArmStartSize : sv::Vec3{0});
  return LimitForWidth(w);
}

float FullCasetteController::GetSliderNumber(float numb) {
  for (std::size_t i = 0; i < std::size(kArmLengthsCm); ++i)
    if (numb == kArmLengthsCm[i]) return static_cast<float>(i);
  return 0;
}

float FullCasetteController::ArmLength(int step) {
  return step >= 0 && static_cast<std::size_t>(step) < std::size(kArmLengthsCm) ? kArmLengthsCm[step] : 0;
}

void FullCasetteController::SetRAWHeight(float num) {
  hnum = num;
  RefreshSizeText();
  const int k = Step();
  for (std::size_t i = 0; i < armData.size(); ++i)
    for (auto& a : armData[i].arms)
      if (a) a->set_active(static_cast<int>(i) == k);
  // A step the model has no data for would read past its tables: reported, left as it is.
  if (k < 0 || static_cast<std::size_t>(k) >= frontPositions.size() ||
      static_cast<std::size_t>(k) >= textileBlending.size()) {
    sv::log_error("FullCasetteController: no front position or fabric weight for arm-length step " +
                  std::to_string(k));
    return;
  }
  if (front) front->transform().set_local_position(frontPositions[static_cast<std::size_t>(k)]);
  if (textile) textile->set_blend_shape_weight(1, textileBlending[static_cast<std::size_t>(k)]);
}

void FullCasetteController::OnAngleChanged(float value) {
  if (backRotator) backRotator->transform().set_local_euler_angles({0, lerp(minAngle, maxAngle, clamp01(value)), 0});
}

void FullCasetteController::ClosedEnventListener() {
  if (textile) lastTextilBlendValue = textile->get_blend_shape_weight(1);
  if (front) lastFrontPartPosition = front->transform().local_position();
  for (auto& m : openCloseAnimators)
    if (m) m->set_trigger("In");
  if (textile) textile->set_blend_shape_weight(1, kClosedTextile);
  if (front) front->transform().set_local_position(closedFrontPartPos);
  CompletionHandshake(*this)();
}

void FullCasetteController::OpenedEventListener() {
  for (auto& m : openCloseAnimators)
    if (m) m->set_trigger("Out");
  if (textile) textile->set_blend_shape_weight(1, lastTextilBlendValue);
  if (front) front->transform().set_local_position(lastFrontPartPosition);
  CompletionHandshake(*this)();
}

}  // namespace sv::app
