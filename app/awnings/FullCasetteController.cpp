/*
 * Turns width, height, angle and open/close events into the pose of an arm awning. The width side
 * stretches and shifts the parts, rescales the fabric's texture and works out the longest arm
 * allowed; that limit goes back to the height slider, whose events arrive as a step index
 * selecting arm set, front bar position and fabric weight. The two sides meet in `wnum`, `hnum`
 * and `limits_`, which the size label reads. `start` has to capture the rest poses before a width
 * is applied, and closing saves the two values that opening puts back.
 */
#include "app/awnings/FullCasetteController.h"

#include <algorithm>
#include <cmath>

#include "app/awnings/ArmLengths.h"
#include "app/colours/ColorSetter.h"
#include "app/workspace/AngleController.h"
#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"

namespace sv::app {

// `startPos` is left out because it is not authored: `start` fills it from the node itself.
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

// The raw-size subscription gets no width handler, because `Width` needs the whole event: its
// limits, the full height in metres and the `after` hook, none of which a bare raw number carries.
void FullCasetteController::on_enable() {
  subs_.Controller(this, &ARController::OnRAWWidthSet, &FullCasetteController::Width);
  subs_.RawSizes(this, nullptr, &FullCasetteController::SetRAWHeight, limits_);
  subs_.OpenClose(this, &OpenCloseAnimControllerHook::OnClosedEvent, &FullCasetteController::ClosedEnventListener);
  subs_.OpenClose(this, &OpenCloseAnimControllerHook::OnOpenedEvent, &FullCasetteController::OpenedEventListener);
  if (AngleController* ac = AngleController::Instance())
    subs_.On(*ac, &AngleController::OnAngleChanged, this, &FullCasetteController::OnAngleChanged);
}

// The panel is shared with the next product, so besides dropping the subscriptions the awning
// gives back the height slider that `OfferArmLengths` turned into a step slider.
void FullCasetteController::on_destroy() {
  subs_.RemoveAll();
  ReleaseAwningPanel();
}

void FullCasetteController::start() {
  // `Width` places each part relative to this rest position instead of its current one, so
  // repeated width events do not add up. It must therefore be read before the first width is
  // applied.
  for (auto& o : offsetData)
    if (o.objTransfrom) o.startPos = o.objTransfrom->transform().local_position();
  RefreshSizeText();
  if (threeArm) {
    // The authored size is kept before the scale is zeroed; read afterwards it would be zero and
    // `GetLimit` could never bring the arm back. The arm stays hidden until a width reaches the
    // three-arm threshold.
    threeArmStartSize = threeArm->transform().local_scale();
    threeArm->transform().set_local_scale(sv::Vec3{0});
  }
  sv::start_routine(*this, SliderRoutine());
  if (AngleController* ac = AngleController::Instance()) ac->Init(0, 1, 0, false);
  OnAngleChanged(0);
}

// The first width waits for the limiter because `OfferArmLengths` returns without doing anything
// when there is none, and the slider would then miss its initial arm range.
sv::Routine FullCasetteController::SliderRoutine() {
  ShowHeightSlider();
  co_await WaitForSliderLimiter();
  SetRAWWidth(0);
}

// The height value is a step index here, cut toward zero: 2.9 gives 2 and -0.5 gives 0. NaN and
// infinities give 0, and the clamp keeps the conversion to int defined for huge values. The result
// can still lie outside the tables, so callers check it.
int FullCasetteController::Step() const {
  if (!std::isfinite(hnum)) return 0;
  return static_cast<int>(std::trunc(std::clamp(hnum, -1e6f, 1e6f)));
}

void FullCasetteController::RefreshSizeText() {
  // The label's second number is the arm set's length (what the buyer orders), not a share
  // of the item's height range.
  const float arm = ArmLength(Step());
  // Outside the known steps the arm length is 0, and that is what gets reported and shown.
  ReportProjection(static_cast<int>(arm));
  ShowSizeText(SizeLabel(RawToCentimetres(wnum, limits_.width), arm));
}

// Wraps a plain raw value in an event so that direct calls, such as the one in `SliderRoutine`,
// take the same path as the slider's.
void FullCasetteController::SetRAWWidth(float num) { Width(SizeEventNow(num)); }

void FullCasetteController::Width(const SizeEvent& e) {
  // The limits come first: both the label and `GetLimit` below convert the raw width to
  // centimetres with them.
  limits_ = e.limits;
  const float num = e.raw;
  wnum = num;
  RefreshSizeText();
  for (const auto& s : widthObjects) s.apply_if_set(num);
  // This call also shows or hides the middle arm, so it is needed for more than its return value.
  const float limit = GetLimit(num);
  // The height slider's new range raises the height events: after this handler, not inside it.
  const float fullHeight = e.fullHeightMetres;
  // Both numbers are captured by value, since the closure runs later and must not depend on the
  // event reference.
  e.after([limit, fullHeight] { OfferArmLengths(kCassetteAwningArms, limit, fullHeight); });
  // With offset 0.5, dir -1 and raw width 0.4 the part sits 0.2 below its start position on the
  // local y axis.
  for (auto& o : offsetData)
    if (o.objTransfrom) o.objTransfrom->transform().set_local_position(o.startPos + sv::Vec3{0, o.dir * o.offset * num, 0});
  // Only the scale across follows the width; the other stays 1. With minScale 1 and maxScale 3,
  // raw width 0.25 gives 1.5.
  const float scale = sv::lerp(minScale, maxScale, num);
  std::shared_ptr<sv::Material> fabric = textile ? textile->material(0) : nullptr;
  if (fabric) fabric->set_main_texture_scale({scale, 1});
  std::shared_ptr<sv::Material> hem = valance ? valance->material(0) : nullptr;
  if (hem) hem->set_main_texture_scale({scale, 1});
  // The fabric picks go to these instances instead of the bundle's material.
  if (ColorSetter* cs = get_component<ColorSetter>(); cs && fabric && !cs->thirdMaterial.empty()) {
    // Copied rather than referenced, because the `push_back` below may reallocate the vector and
    // leave a reference into it dangling.
    const std::string parameter = cs->thirdMaterial[0].parameter;
    cs->thirdMaterial[0].material = fabric;
    // This runs on every width event, so without the check the valance's material would be
    // appended again each time.
    const bool listed = std::any_of(cs->thirdMaterial.begin(), cs->thirdMaterial.end(),
                                    [&](const auto& m) { return m.material == hem; });
    if (hem && !listed) cs->thirdMaterial.push_back({hem, parameter});
  }
}

float FullCasetteController::LimitForWidth(float w) { return kCassetteAwningArms.LimitForWidth(w); }

// Not a pure getter: it sets the middle arm's scale on the way. The raw width becomes centimetres
// first, so the same slider position can give another arm limit for an item with other limits.
float FullCasetteController::GetLimit(float currentWidth) {
  // The width the label shows: the catalogue item's range, not a fixed one of its own.
  const float w = RawToCentimetres(currentWidth, limits_.width);
  if (threeArm)
    threeArm->transform().set_local_scale(w >= kCassetteAwningThreeArmsFromCm ? threeArmStartSize : sv::Vec3{0});
  return LimitForWidth(w);
}

float FullCasetteController::GetSliderNumber(float numb) { return kCassetteAwningArms.SliderStep(numb); }

float FullCasetteController::ArmLength(int step) { return kCassetteAwningArms.ArmLength(step); }

// Receives the step index, not a 0..1 share. The label and the arm sets follow it at once; the
// front bar and fabric move only if both tables have an entry for the step.
void FullCasetteController::SetRAWHeight(float num) {
  hnum = num;
  RefreshSizeText();
  const int k = Step();
  // Sets are matched by their position in `armData`, not by `id`: step 2 shows `armData[2]` and
  // hides the others. A step beyond the list hides them all, so the order of the list must match
  // the order of the steps.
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

// Interpolates between the two limits: with 10 and 50 degrees, a value of 0.5 turns the cover to
// 30. The x and z angles are written as 0, so an authored tilt on them is not kept.
void FullCasetteController::OnAngleChanged(float value) {
  if (backRotator) backRotator->transform().set_local_euler_angles({0, sv::lerp(minAngle, maxAngle, value), 0});
}

// The weight and position are read before anything below overwrites them, because they are the
// only record of the current arm step's pose that opening uses.
void FullCasetteController::ClosedEnventListener() {
  if (textile) lastTextilBlendValue = textile->get_blend_shape_weight(1);
  if (front) lastFrontPartPosition = front->transform().local_position();
  for (auto& m : openCloseAnimators)
    if (m) m->set_trigger("In");
  if (textile) textile->set_blend_shape_weight(1, kClosedTextile);
  if (front) front->transform().set_local_position(closedFrontPartPos);
  // The first call builds the finish action and the second runs it at once, as there is no motion
  // to wait for.
  CompletionHandshake(*this)();
}

// Relies on the values saved by the last close; it does not look the step up in the tables again.
void FullCasetteController::OpenedEventListener() {
  for (auto& m : openCloseAnimators)
    if (m) m->set_trigger("Out");
  if (textile) textile->set_blend_shape_weight(1, lastTextilBlendValue);
  if (front) front->transform().set_local_position(lastFrontPartPosition);
  CompletionHandshake(*this)();
}

}  // namespace sv::app
