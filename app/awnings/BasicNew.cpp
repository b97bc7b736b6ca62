/*
 * Turns width, arm-length and angle events into the pose of a folding-arm awning. start() records
 * the modelled positions and scales that later moves are measured from, subscribes the handlers,
 * and launches a routine that applies width 0. Width, SetRAWHeight and OnAngleChanged store their
 * inputs in wnum, hnum and lastAngleIndex and read what they need of the others, since the
 * fabric's fit depends on all three. update() then places the front bar from the current arm ends.
 * While the awning is closed, step commands are queued and angles only remembered;
 * OpenedEventListener applies both.
 */
#include "app/awnings/BasicNew.h"

#include <algorithm>
#include <cmath>

#include "app/awnings/ArmLengths.h"
#include "app/animation/BlendLimiters.h"
#include "app/colours/ColorSetter.h"
#include "app/workspace/AngleController.h"
#include "engine/ui/widgets.h"
#include "app/workspace/ResizeContainer.h"
#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/require.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"

namespace sv::app {

namespace {
// The mesh that gives the model's native size: on the node itself, else the first one below
// it in depth-first order, whichever kind of renderer carries it.
const sv::Mesh* NativeMesh(sv::Node& n) {
  // A component without a mesh does not end the search: the next kind is tried, then the children.
  if (auto* f = n.get_component<sv::MeshFilter>(); f && f->mesh) return f->mesh.get();
  if (auto* r = n.get_component<sv::BlendShapeRenderer>(); r && r->shared_mesh()) return r->shared_mesh().get();
  for (std::size_t i = 0; i < n.child_count(); ++i)
    if (const sv::Mesh* m = NativeMesh(*n.child(i))) return m;
  return nullptr;
}
}  // namespace

// startPos is left out because start() reads it from the node itself.
void BasicNew::OffsetData::reflect(sv::Fields<OffsetData>& f) {
  f.field("objTransfrom", &OffsetData::objTransfrom).field("offset", &OffsetData::offset).field("dir", &OffsetData::dir);
}
void BasicNew::ArmData::reflect(sv::Fields<ArmData>& f) {
  f.field("id", &ArmData::id).field("arms", &ArmData::arms).field("connectors", &ArmData::connectors);
}
void BasicNew::InnerData::reflect(sv::Fields<InnerData>& f) {
  f.field("id", &InnerData::id).field("angle", &InnerData::angle).field("blendOffset", &InnerData::blendOffset);
}
void BasicNew::AngleData::reflect(sv::Fields<AngleData>& f) {
  f.field("connectorAngle", &AngleData::connectorAngle)
      .field("frontMainPartAngle", &AngleData::frontMainPartAngle)
      .field("frontMainPartLocalPosition", &AngleData::frontMainPartLocalPosition)
      .field("frontTextilePartAngle", &AngleData::frontTextilePartAngle)
      .field("textileAngle", &AngleData::textileAngle);
}

// The index is the arm-length step, not the angle step. A step without an entry gives 0, so the
// roller is simply left unturned.
float BasicNew::AngleData::GetTextileAngle(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= textileAngle.size()) return 0;
  return textileAngle[static_cast<std::size_t>(index)].angle;
}
// Same bounds as GetTextileAngle; a missing entry means no shift of the fabric's projection.
sv::Vec2 BasicNew::AngleData::GetTextileOffset(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= textileAngle.size()) return sv::Vec2{0};
  return textileAngle[static_cast<std::size_t>(index)].blendOffset;
}

void BasicNew::reflect(sv::TypeBuilder<BasicNew>& t) {
  t.field("offsetData", &BasicNew::offsetData,
          "nodes the width moves sideways (the shoulders): offset x dir metres at raw width 1")
      .field("armData", &BasicNew::armData,
             "per arm set (id \"150 cm\" ...): the arms shown for it and the two arm ends the front bar follows")
      .field("toSetSize", &BasicNew::toSetSize,
             "meshes the width stretches (cassette, valance, front bar); [1] is the valance, its stripes scaled to the width")
      .field("toSetSizeRev", &BasicNew::toSetSizeRev,
             "[0]: the roller, stretched by the width and turned to the fabric angle of the angle step")
      .field("toSetSpecials", &BasicNew::toSetSpecials,
             "[0]: the fabric, with a BlendLimiters sizing its projection per arm set and width")
      .field("angles", &BasicNew::angles,
             "per angle step: the shoulders' angle and, per arm set, the fabric's angle and projection offset")
      .field("connectors", &BasicNew::connectors,
             "the shoulders the angle control turns")
      .field("threeArm", &BasicNew::threeArm,
             "the middle arm, shown on wide awnings")
      .field("fourArms", &BasicNew::fourArms,
             "the two quarter arms, shown on the widest awnings")
      .field("animator", &BasicNew::animator,
             "the animator of the step states (\"0out\"..\"4out\", \"0in\"..\"4in\")")
      .field("openCloseAnimators", &BasicNew::openCloseAnimators,
             "animators Close and Open trigger with \"In\" and \"Out\"")
      .field("front", &BasicNew::front,
             "the front bar's node, kept between the current arm ends")
      .field("frontMainPart", &BasicNew::frontMainPart,
             "the front bar profile, turned and placed by the angle step")
      .field("frontTextilePart", &BasicNew::frontTextilePart,
             "the valance's node, turned by the angle step")
      .field("min", &BasicNew::min,
             "the fabric's texture scale across at raw width 0")
      .field("max", &BasicNew::max,
             "the fabric's texture scale across at raw width 1")
      .field("frame_number", &BasicNew::frame_number,
             "the step state at start (0 highest .. 4 lowest)")
      .field("inout", &BasicNew::inout,
             "whether the arms start folded in")
      .field("leftConnectPoint", &BasicNew::leftConnectPoint,
             "the left arm end the front bar follows in the modelled pose")
      .field("rightConnectPoint", &BasicNew::rightConnectPoint,
             "the right arm end the front bar follows in the modelled pose")
      .state("xOffsetFromMid", &BasicNew::xOffsetFromMid)
      .state("zOffsetFromMid", &BasicNew::zOffsetFromMid)
      .state("currentHeightNumb", &BasicNew::currentHeightNumb)
      .state("hnum", &BasicNew::hnum)
      .state("wnum", &BasicNew::wnum)
      .state("lastAngleIndex", &BasicNew::lastAngleIndex)
      .state("lastAngleSaved", &BasicNew::lastAngleSaved)
      .state("threeArmStartSize", &BasicNew::threeArmStartSize)
      .state("fourArmStartSizes", &BasicNew::fourArmStartSizes)
      .handler("UpClicked", &BasicNew::UpClicked)
      .handler("DownClicked", &BasicNew::DownClicked)
      .handler("InClicked", &BasicNew::InClicked)
      .handler("OutClicked", &BasicNew::OutClicked)
      .handler("SetWidth", &BasicNew::SetWidth)
      .handler("SetRAWWidth", &BasicNew::SetRAWWidth)
      .handler("SetHeight", &BasicNew::SetHeight)
      .handler("SetRAWHeight", &BasicNew::SetRAWHeight)
      .handler("OnAngleChanged", &BasicNew::OnAngleChanged)
      .handler("ClosedEnventListener", &BasicNew::ClosedEnventListener)
      .handler("OpenedEventListener", &BasicNew::OpenedEventListener);
}

int BasicNew::Step() const {
  // NaN and infinity count as step 0. The clamp comes before the cast because converting a float
  // outside int's range is undefined behaviour. Truncation goes toward zero, so 2.9 gives step 2
  // and -0.5 gives step 0, while -1 stays -1 and is caught by the callers' range checks.
  if (!std::isfinite(hnum)) return 0;
  return static_cast<int>(std::trunc(std::clamp(hnum, -1e6f, 1e6f)));
}

// The result points into angles, so it holds only until that vector changes. Null means the step
// does not exist, and callers must then leave the pose alone.
const BasicNew::AngleData* BasicNew::Angle(int index) const {
  // A step the model's angle table lacks would read past it: reported, and the pose stays.
  if (index < 0 || static_cast<std::size_t>(index) >= angles.size()) {
    sv::log_error("BasicNew: no angle step " + std::to_string(index) + " (the model has " +
                  std::to_string(angles.size()) + ")");
    return nullptr;
  }
  return &angles[static_cast<std::size_t>(index)];
}

// Combines both indices: the angle step picks the entry in angles, and the current arm-length step
// picks the offset within it. Unlike Angle(), a missing step is not logged here; it yields 0.
float BasicNew::TextileOffset(int angleIndex) const {
  if (angleIndex < 0 || static_cast<std::size_t>(angleIndex) >= angles.size()) return 0;
  return angles[static_cast<std::size_t>(angleIndex)].GetTextileOffset(Step()).x;
}

// Null covers both an empty reference and a renderer without limiters, so callers need one test
// only.
BlendLimiters* BasicNew::LimiterOf(const sv::Ref<sv::BlendShapeRenderer>& r) {
  return r ? r->get_component<BlendLimiters>() : nullptr;
}

void BasicNew::start() {
  subs_.Controller(this, &ARController::OnWidthSet, &BasicNew::SetWidth);
  // Width is bound directly because it needs the whole SizeEvent (limits, full height, deferred
  // work), not just the raw number. That is why RawSizes below gets no width handler.
  subs_.Controller(this, &ARController::OnRAWWidthSet, &BasicNew::Width);
  subs_.Controller(this, &ARController::OnHeightSet, &BasicNew::SetHeight);
  subs_.RawSizes(this, nullptr, &BasicNew::SetRAWHeight, limits_);
  subs_.Controller(this, &ARController::OnUpClicked, &BasicNew::UpClicked);
  subs_.Controller(this, &ARController::OnDownClicked, &BasicNew::DownClicked);
  subs_.Controller(this, &ARController::OnInClicked, &BasicNew::InClicked);
  subs_.Controller(this, &ARController::OnOutClicked, &BasicNew::OutClicked);

  // Must run before SliderRoutine's first SetWidth, which adds its shift to startPos.
  for (auto& o : offsetData)
    if (o.objTransfrom) o.startPos = o.objTransfrom->transform().local_position();

  // The native size comes from the mesh's own bounds, so scaling on the nodes does not enter into
  // it. A model without a mesh leaves the slider scales as they were.
  if (const sv::Mesh* m = NativeMesh(node())) {
    const sv::Vec3 size = m->bounds().size();
    SetSliderScales(size.x, size.y);
  }
  RefreshSizeText();
  JumpToFrame();

  // Without modelled arm ends, the first arm set's, so that the front bar's offset is measured where it is modelled.
  if ((!leftConnectPoint || !rightConnectPoint) && !armData.empty() && armData[0].connectors.size() > 1) {
    leftConnectPoint = armData[0].connectors[0];
    rightConnectPoint = armData[0].connectors[1];
  }
  sv::Vec3 m;
  // The front bar's distance from the midpoint of the arm ends is measured once, in the space of
  // the bar's parent. UpdateFrontPos adds it back each frame, so a bar modelled 0.05 in front of
  // the midpoint stays 0.05 in front when the arms reach further.
  if (front && FrontMid(m)) {
    xOffsetFromMid = front->transform().local_position().x - m.x;
    zOffsetFromMid = front->transform().local_position().z - m.z;
  }

  // The extra arms are hidden by zero scale. Their modelled scale has to be saved first, as
  // GetLimit restores it when the awning is wide enough.
  if (threeArm) {
    threeArmStartSize = threeArm->transform().local_scale();
    threeArm->transform().set_local_scale(sv::Vec3{0});
  }
  fourArmStartSizes.clear();
  for (auto& a : fourArms) {
    // An empty reference still gets an entry, which keeps the indices of fourArmStartSizes in line
    // with those of fourArms.
    fourArmStartSizes.push_back(a ? a->transform().local_scale() : sv::Vec3{1});
    if (a) a->transform().set_local_scale(sv::Vec3{0});
  }
  // From here update() may move the front bar; earlier, the offsets were not yet measured and it
  // would snap onto the bare midpoint.
  started_ = true;
  sv::start_routine(*this, SliderRoutine());

  subs_.OpenClose(this, &OpenCloseAnimControllerHook::OnClosedEvent, &BasicNew::ClosedEnventListener);
  subs_.OpenClose(this, &OpenCloseAnimControllerHook::OnOpenedEvent, &BasicNew::OpenedEventListener);
  if (AngleController* ac = AngleController::Instance()) {
    // The control runs from 1 to 4 and starts at 1, the same value lastAngleIndex starts with. Its
    // value indexes angles directly, so the table needs entries up to index 4, and entry 0 is
    // outside the control's range.
    ac->Init(1, 4, 1, true);
    subs_.On(*ac, &AngleController::OnAngleChanged, this, &BasicNew::OnAngleChanged);
  }
}

// Both width paths are needed for a full reset: SetWidth moves the shoulders, SetRAWWidth handles
// everything else.
sv::Routine BasicNew::SliderRoutine() {
  co_await WaitForSliderLimiter();
  SetWidth(0);
  SetRAWWidth(0);
}

void BasicNew::update() {
  if (started_) UpdateFrontPos();
}

// Leaves the resize container clickable once this awning is disabled, whatever its state was
// before.
void BasicNew::on_disable() {
  if (ResizeContainer* rc = ResizeContainer::Instance()) rc->SetClickable(true);
}

// Unsubscribing comes first, so that no event reaches this object while it is being torn down.
void BasicNew::on_destroy() {
  subs_.RemoveAll();
  ReleaseAwningPanel();
}

void BasicNew::RefreshSizeText() {
  // The awning's label carries its width only.
  ShowSizeText(WidthLabel(RawToCentimetres(wnum, limits_.width)));
}

void BasicNew::JumpToFrame() {
  sv::Animator* a = animator.get();
  // Only frames 0 to 4 have states. For frame 2 the name played is "2in" when folded in and "2out"
  // otherwise.
  if (!a || frame_number < 0 || frame_number > 4) return;
  a->play(std::to_string(frame_number) + (inout ? "in" : "out"));
  a->speed = 1;
}

bool BasicNew::FrontMid(sv::Vec3& m) const {
  sv::Node* l = leftConnectPoint.get();
  sv::Node* r = rightConnectPoint.get();
  if (!l || !r || !front) return false;
  // The average is taken in world space because the two arm ends may hang under different parents.
  // It is then converted to the space of the front bar's parent, where the bar's local position is
  // set. Without a parent, world and local space coincide.
  sv::Vec3 world = (l->transform().position() + r->transform().position()) * 0.5f;
  sv::Node* parent = front->parent();
  m = parent ? parent->transform().inverse_transform_point(world) : world;
  return true;
}

// Height is kept from the bar itself; only x and z follow the arms. This runs every frame because
// animators can move the arm ends without raising a size event.
void BasicNew::UpdateFrontPos() {
  sv::Vec3 m;
  if (!FrontMid(m)) return;
  sv::Vec3 p = front->transform().local_position();
  front->transform().set_local_position({m.x + xOffsetFromMid, p.y, m.z + zOffsetFromMid});
}

void BasicNew::SetWidth(float num) {
  // Positions are computed from startPos, not from the current position, so repeated events do not
  // add up. With offset 0.5, dir -1 and num 0.4 the node sits 0.2 below its start on its local y
  // axis.
  for (auto& o : offsetData)
    if (o.objTransfrom) o.objTransfrom->transform().set_local_position(o.startPos + sv::Vec3{0, o.dir * o.offset * num, 0});
}

// Nothing to do: arm length is applied from the raw height in SetRAWHeight.
void BasicNew::SetHeight(float) {}

// For callers that have only a number: it is wrapped in an event so that it takes the same path as
// the slider's.
void BasicNew::SetRAWWidth(float num) { Width(SizeEventNow(num)); }

void BasicNew::Width(const SizeEvent& e) {
  // The limits must be stored first: the size text and GetLimit below convert the raw width to
  // centimetres with them.
  limits_ = e.limits;
  const float num = e.raw;
  wnum = num;
  RefreshSizeText();
  for (auto& r : toSetSize)
    if (BlendLimiters* b = LimiterOf(r)) b->SetBlending(num);
  for (auto& r : toSetSizeRev)
    if (BlendLimiters* b = LimiterOf(r)) b->SetBlendingByIndex(1, num);
  // The fabric needs width, arm step and angle offset together, so the last known step and angle
  // are combined with the new width.
  const int k = Step();
  const float o = TextileOffset(lastAngleIndex);
  for (auto& r : toSetSpecials)
    if (BlendLimiters* b = LimiterOf(r)) b->Width(num, k, o);

  // Also switches the extra arms as a side effect, so the call matters beyond its return value.
  const float limit = GetLimit(num);
  // The height slider's new range raises the height events: after this handler, not inside it.
  const float fullHeight = e.fullHeightMetres;
  // The lambda captures plain values, not this or the event, so it stays valid when it runs after
  // both the handler and the event are gone.
  e.after([limit, fullHeight] { OfferArmLengths(kArmAwningArms, limit, fullHeight); });

  // Each of the two textured meshes draws its own material instance, scaled to the width.
  const float x = sv::lerp(min, max, num);
  std::shared_ptr<sv::Material> fabric, valance;
  if (!toSetSpecials.empty() && toSetSpecials[0]) {
    fabric = toSetSpecials[0]->material(0);
    if (fabric) fabric->set_main_texture_scale({x, 4});
  }
  if (toSetSize.size() > 1 && toSetSize[1]) {
    valance = toSetSize[1]->material(0);
    if (valance) valance->set_main_texture_scale({x, 1});
  }

  // Once: the fabric picks go to these two instances instead of the bundle's material.
  if (ColorSetter* cs = get_component<ColorSetter>(); cs && fabric && !cs->thirdMaterial.empty() &&
                                                      cs->thirdMaterial[0].material != fabric) {
    std::string parameter = cs->thirdMaterial[0].parameter;
    cs->thirdMaterial[0].material = fabric;
    if (valance) cs->thirdMaterial.push_back({valance, parameter});
  }
}

float BasicNew::LimitForWidth(float w) { return kArmAwningArms.LimitForWidth(w); }

float BasicNew::GetLimit(float currentWidth) {
  // The width the label shows: the catalogue item's range, not a fixed one of its own (which
  // put a third arm at a shown 361 cm and the limit's step at a shown 229 cm).
  const float w = RawToCentimetres(currentWidth, limits_.width);
  // The lower bound is inclusive and the upper exclusive, so at exactly kArmAwningFourArmsFromCm
  // the middle arm disappears and the quarter arms appear.
  if (threeArm)
    threeArm->transform().set_local_scale(w >= kArmAwningThreeArmsFromCm && w < kArmAwningFourArmsFromCm
                                              ? threeArmStartSize
                                              : sv::Vec3{0});
  for (std::size_t i = 0; i < fourArms.size(); ++i)
    if (fourArms[i])
      fourArms[i]->transform().set_local_scale(w >= kArmAwningFourArmsFromCm && i < fourArmStartSizes.size()
                                                   ? fourArmStartSizes[i]
                                                   : sv::Vec3{0});
  return LimitForWidth(w);
}

float BasicNew::GetSliderNumber(float numb) { return kArmAwningArms.SliderStep(numb); }

float BasicNew::ArmLength(int step) { return kArmAwningArms.ArmLength(step); }

void BasicNew::SetRAWHeight(float num) {
  // hnum has to be set before Step(), which derives k from it.
  hnum = currentHeightNumb = num;
  const int k = Step();
  ReportProjection(static_cast<int>(ArmLength(k)));
  for (auto& r : toSetSpecials)
    if (BlendLimiters* b = LimiterOf(r)) b->Height(k);
  // Every set is visited, not just the old and new one, so exactly the arms of step k remain
  // visible whichever were shown before.
  for (std::size_t i = 0; i < armData.size(); ++i)
    for (auto& a : armData[i].arms)
      if (a) a->set_active(static_cast<int>(i) == k);
  // With no usable arm set the front bar keeps following the previous arm ends, and the roller
  // keeps its angle.
  if (k < 0 || static_cast<std::size_t>(k) >= armData.size() || armData[static_cast<std::size_t>(k)].connectors.size() < 2) {
    sv::log_error("BasicNew: no arm set with two connectors for arm-length step " + std::to_string(k));
    return;
  }
  // The offsets measured in start() are not taken again: the bar keeps its modelled distance from
  // whichever arm ends are current.
  leftConnectPoint = armData[static_cast<std::size_t>(k)].connectors[0];
  rightConnectPoint = armData[static_cast<std::size_t>(k)].connectors[1];
  // The fabric's angle depends on arm length as well as on the angle step, so the roller is turned
  // again here with the angle unchanged.
  if (const AngleData* a = Angle(lastAngleIndex); a && !toSetSizeRev.empty() && toSetSizeRev[0])
    toSetSizeRev[0]->transform().set_local_euler_angles({0, a->GetTextileAngle(k), 0});
}

void BasicNew::OnAngleChanged(float id) {
  // The same conversion as in Step(): clamped before the cast, fractions dropped, so 2.9 selects
  // angle step 2.
  const int a = std::isfinite(id) ? static_cast<int>(std::trunc(std::clamp(id, -1e6f, 1e6f))) : 0;
  // Looked up before the closed test, so that an angle step the model lacks is never saved as the
  // one to open to.
  const AngleData* d = Angle(a);
  if (!d) return;
  if (closed) {
    lastAngleSaved = a;  // folded away: this is the angle it opens to
    return;
  }
  const int k = Step();
  if (!connectors.empty() && connectors[0]) {
    // The x and z angles of the first shoulder are used for all of them; only y comes from the
    // angle step.
    sv::Vec3 e = connectors[0]->transform().local_euler_angles();
    for (auto& c : connectors)
      if (c) c->transform().set_local_euler_angles({e.x, d->connectorAngle, e.z});
  }
  if (!toSetSizeRev.empty() && toSetSizeRev[0])
    toSetSizeRev[0]->transform().set_local_euler_angles({0, d->GetTextileAngle(k), 0});
  if (frontMainPart) {
    sv::Vec3 e = frontMainPart->transform().local_euler_angles();
    frontMainPart->transform().set_local_euler_angles({e.x, d->frontMainPartAngle, e.z});
    frontMainPart->transform().set_local_position(d->frontMainPartLocalPosition);
  }
  if (frontTextilePart) frontTextilePart->transform().set_local_euler_angles(d->frontTextilePartAngle);
  // Stored only once the step is known to exist and the awning is open, so it always names the
  // pose on show.
  lastAngleIndex = a;
  const float o = d->GetTextileOffset(k).x;
  // The fabric is sized again at the unchanged width because its projection offset belongs to the
  // new angle.
  for (auto& r : toSetSpecials)
    if (BlendLimiters* b = LimiterOf(r)) b->Width(wnum, k, o);
}

void BasicNew::ClosedEnventListener() {
  // Saved before OnAngleChanged(1) below overwrites lastAngleIndex. Closing at angle 3 saves 3 and
  // poses 1; choosing 2 while closed makes it open to 2.
  lastAngleSaved = lastAngleIndex;
  for (auto& m : openCloseAnimators)
    if (m) m->set_trigger("In");
  if (BlendLimiters* b = toSetSpecials.empty() ? nullptr : LimiterOf(toSetSpecials[0])) b->CloseAnim();
  OnAngleChanged(1);
  // Set after the call above, which would otherwise return early, leave the pose unchanged and
  // save 1 as the angle to open to.
  closed = true;
  // Completion is signalled at once, without waiting for the animators triggered above.
  CompletionHandshake(*this)();
}

void BasicNew::OpenedEventListener() {
  // Cleared first, so that OnAngleChanged applies the saved angle instead of saving it again and
  // the queued steps run instead of being queued anew.
  closed = false;
  OnAngleChanged(static_cast<float>(lastAngleSaved));
  // The angle control shows the step the awning has gone back to.
  if (AngleController* ac = AngleController::Instance())
    if (sv::ui::Slider* s = ac->slider.get()) s->set_value_without_notify(static_cast<float>(lastAngleSaved));
  for (auto& m : openCloseAnimators)
    if (m) m->set_trigger("Out");
  if (BlendLimiters* b = toSetSpecials.empty() ? nullptr : LimiterOf(toSetSpecials[0])) b->OpenAnim();
  CompletionHandshake(*this)();
  SetRAWWidth(wnum);
  // The queue is moved out before it is run, so the loop does not walk a vector that a step could
  // append to. Commands run in the order they were given.
  auto pending = std::move(pendingSteps_);
  pendingSteps_.clear();
  for (auto step : pending) (this->*step)();
}

// The command passes itself as the step, so replaying it after opening runs the whole command
// again, including its own checks.
bool BasicNew::WaitWhileClosed(void (BasicNew::*step)()) {
  if (!closed) return false;
  pendingSteps_.push_back(step);
  return true;
}

void BasicNew::UpClicked() {
  if (WaitWhileClosed(&BasicNew::UpClicked)) return;
  // Frames count downward toward the highest position. At 0 the number stays and the same state is
  // played again.
  if (frame_number >= 1) --frame_number;
  JumpToFrame();
}

void BasicNew::DownClicked() {
  if (WaitWhileClosed(&BasicNew::DownClicked)) return;
  // The last step goes from 3 to 4; at 4 the number no longer changes.
  if (frame_number <= 3) ++frame_number;
  JumpToFrame();
}

void BasicNew::InClicked() {
  if (WaitWhileClosed(&BasicNew::InClicked)) return;
  sv::Animator* a = animator.get();
  // Already folded in means nothing to trigger. Without an animator inout is left alone, so the
  // flag does not claim a move that never happened.
  if (!a || inout) return;
  // A trigger is used here, where JumpToFrame plays the state directly. The name is built the same
  // way, such as "3in" for frame 3.
  a->set_trigger(std::to_string(frame_number) + "in");
  a->speed = 1;
  inout = true;
}

void BasicNew::OutClicked() {
  if (WaitWhileClosed(&BasicNew::OutClicked)) return;
  sv::Animator* a = animator.get();
  if (!a || !inout) return;
  a->set_trigger(std::to_string(frame_number) + "out");
  a->speed = 1;
  inout = false;
}

}  // namespace sv::app
