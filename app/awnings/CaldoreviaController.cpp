/*
 * Fits a lamella pergola to its width, depth and angle, and places it on a wall or on the ground.
 * Size events store wnum and hnum, drive the frame's blend shapes and move the legs; a new depth
 * also resizes the stack of lamella modules and then reapplies the width, so that added modules
 * match. update() checks the detected plane each frame: on a wall the rotate buttons step through
 * the mounting variants, elsewhere they turn the body. Close and open events turn the lamellas
 * over one second and report completion at the end.
 */
#include "app/awnings/CaldoreviaController.h"

#include <algorithm>

#include "app/workspace/AngleController.h"
#include "app/workspace/PlaneHit.h"
#include "app/workspace/RotateObject.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/render/renderer.h"
#include "engine/time/clock.h"

namespace sv::app {

namespace {
float clamp01(float t) { return std::clamp(t, 0.0f, 1.0f); }
}  // namespace

// In the code minWidth and maxWidth are body positions, at raw width 0 and 1, between which
// PlaceBodyForWidth interpolates. legsIndex holds indices into legs, so reordering legs changes
// which ones a variant shows.
void CaldoreviaController::OffsetData::reflect(sv::Fields<OffsetData>& f) {
  f.field("posOffset", &OffsetData::posOffset)
      .field("eulerOffset", &OffsetData::eulerOffset)
      .field("minWidth", &OffsetData::minWidth)
      .field("maxWidth", &OffsetData::maxWidth)
      .field("legsIndex", &OffsetData::legsIndex);
}
// The length pair is applied as the leg's local y position and the width pair as its local x
// position.
void CaldoreviaController::LegData::reflect(sv::Fields<LegData>& f) {
  f.field("Leg", &LegData::Leg)
      .field("minLength", &LegData::minLength)
      .field("maxLength", &LegData::maxLength)
      .field("minWidth", &LegData::minWidth)
      .field("maxWidth", &LegData::maxWidth);
}

void CaldoreviaController::reflect(sv::TypeBuilder<CaldoreviaController>& t) {
  t.field("dontDestroyOnLoad", &CaldoreviaController::dontDestroyOnLoad,
             "kept for the modelling tool; no effect")
      .field("baseWidth", &CaldoreviaController::baseWidth,
             "the frame's width blend shape and its weights at raw 0 and 1")
      .field("baseHeight", &CaldoreviaController::baseHeight,
             "the frame's depth blend shape, as baseWidth")
      .field("prefabWidth", &CaldoreviaController::prefabWidth,
             "each lamella module's width shape and weights (rnd unused)")
      .field("offsets", &CaldoreviaController::offsets,
             "the wall-mounting variants: body offset and turn, the widths they fit, their legs")
      .field("legs", &CaldoreviaController::legs,
             "legs with their length range and the widths they stand at")
      .field("Prefab", &CaldoreviaController::Prefab,
             "the lamella module template (child 0 the lamella, child 1 where the next attaches)")
      .field("prefabParent", &CaldoreviaController::prefabParent,
             "the node the first module hangs from")
      .field("objectList", &CaldoreviaController::objectList,
             "the modules the model delivers")
      .field("min", &CaldoreviaController::min,
             "the angle control's smallest value")
      .field("max", &CaldoreviaController::max,
             "the angle control's largest value")
      .field("current", &CaldoreviaController::current,
             "the angle control's value at start")
      .field("minBlendValue", &CaldoreviaController::minBlendValue,
             "the legs' shape weight at the angle control's min")
      .field("maxBlendValue", &CaldoreviaController::maxBlendValue,
             "the legs' shape weight at its max")
      .field("minZPos", &CaldoreviaController::minZPos,
             "the body's depth position at the angle control's min")
      .field("maxZPos", &CaldoreviaController::maxZPos,
             "the body's depth position at its max")
      .state("wnum", &CaldoreviaController::wnum)
      .state("hnum", &CaldoreviaController::hnum)
      .state("rotatingRight", &CaldoreviaController::rotatingRight)
      .state("rotatingLeft", &CaldoreviaController::rotatingLeft)
      .state("planeHit", &CaldoreviaController::planeHit)
      .state("currentOffsetIndex", &CaldoreviaController::currentOffsetIndex)
      .handler("SetRAWWidth", &CaldoreviaController::SetRAWWidth)
      .handler("SetRAWHeight", &CaldoreviaController::SetRAWHeight)
      .handler("SetPrefabs", &CaldoreviaController::SetPrefabs)
      .handler("OnAngleChanged", &CaldoreviaController::OnAngleChanged)
      .handler("ClosedEnventListener", &CaldoreviaController::ClosedEnventListener)
      .handler("OpenedEventListener", &CaldoreviaController::OpenedEventListener)
      .handler("RotateUI_Right_DOWN", &CaldoreviaController::RotateUI_Right_DOWN)
      .handler("RotateUI_Right_UP", &CaldoreviaController::RotateUI_Right_UP)
      .handler("RotateUI_Left_DOWN", &CaldoreviaController::RotateUI_Left_DOWN)
      .handler("RotateUI_Left_UP", &CaldoreviaController::RotateUI_Left_UP)
      .handler("RefreshSizeText", &CaldoreviaController::RefreshSizeText);
}

// Without a PlaneHit the pointer stays null; OnWall() is then false and update() leaves body and
// legs alone.
void CaldoreviaController::OnAwake() { planeHit = PlaneHit::Instance(); }

void CaldoreviaController::on_enable() {
  subs_.RawSizes(this, &CaldoreviaController::SetRAWWidth, &CaldoreviaController::SetRAWHeight, limits_);
  subs_.OpenClose(this, &OpenCloseAnimControllerHook::OnClosedEvent, &CaldoreviaController::ClosedEnventListener);
  subs_.OpenClose(this, &OpenCloseAnimControllerHook::OnOpenedEvent, &CaldoreviaController::OpenedEventListener);
  if (ARController* c = ARController::Instance()) {
    if (RotateObject* r = c->rotateUIRight.get()) {
      r->Activate();
      subs_.On(*r, &RotateObject::OnPointerDownEvent, this, &CaldoreviaController::RotateUI_Right_DOWN);
      subs_.On(*r, &RotateObject::OnPointerUpEvent, this, &CaldoreviaController::RotateUI_Right_UP);
    }
    if (RotateObject* l = c->rotateUILeft.get()) {
      l->Activate();
      subs_.On(*l, &RotateObject::OnPointerDownEvent, this, &CaldoreviaController::RotateUI_Left_DOWN);
      subs_.On(*l, &RotateObject::OnPointerUpEvent, this, &CaldoreviaController::RotateUI_Left_UP);
    }
  }
  if (AngleController* ac = AngleController::Instance()) {
    // Range and start value are set before subscribing, so the handler hears only changes made
    // after that.
    ac->Init(min, max, current, false);
    subs_.On(*ac, &AngleController::OnAngleChanged, this, &CaldoreviaController::OnAngleChanged);
  }
}

// The controls are shared with the workspace, so they are switched off here. Each is tested for
// null because it may already be gone when the scene is torn down.
void CaldoreviaController::on_destroy() {
  if (ARController* c = ARController::Instance()) {
    if (c->rotateUIRight) c->rotateUIRight->Deactivate();
    if (c->rotateUILeft) c->rotateUILeft->Deactivate();
  }
  if (AngleController* ac = AngleController::Instance())
    if (ac->angleUI) ac->angleUI->set_active(false);
  subs_.RemoveAll();
}

void CaldoreviaController::start() {
  // The callback applies raw width 0 through SetRAWWidth, which reaches the modules in objectList
  // as well as the frame and legs.
  sv::start_routine(*this, kStack.Start(Prefab, prefabParent, objectList, HeightCm(), [this] { SetRAWWidth(0); }));
}

// Uses the item's own height limits, so the result changes with limits_ even when hnum does not.
float CaldoreviaController::HeightCm() const { return RawToCentimetres(hnum, limits_.height); }


void CaldoreviaController::RefreshSizeText() { ShowSizeLabel(wnum, hnum, limits_); }

// Placement and turning act on the first child, which leaves this node's own transform untouched.
sv::Node* CaldoreviaController::Body() const { return node().child_count() > 0 ? node().child(0) : nullptr; }

bool CaldoreviaController::OnWall() const {
  return planeHit && planeHit->Alignment() == sv::PlaneAlignment::vertical;
}

void CaldoreviaController::SetRAWHeight(float num) {
  // Stored first, because HeightCm() reads it for both the label and the module count in
  // SetPrefabs().
  hnum = num;
  RefreshSizeText();
  baseHeight.apply_if_set(num);
  for (auto& l : legs)
    if (sv::Node* n = l.Leg.get()) {
      sv::Vec3 p = n->transform().local_position();
      // Only y changes; x belongs to the width. With lengths 0.2 and 0.6, raw 0.5 puts the leg at
      // 0.4.
      n->transform().set_local_position({p.x, sv::lerp(l.minLength, l.maxLength, num), p.z});
    }
  SetPrefabs();
}

void CaldoreviaController::SetPrefabs() {
  // A remainder over a third of a module gets its own lamella (6.2999997 cm in floats).
  kStack.Resize(Prefab, prefabParent.get(), objectList, TargetModuleCount(kStack.Split(HeightCm()), prefabHeight / 3));
  // Newly added modules do not have the current width yet, so it is applied to the whole list
  // again.
  SetRAWWidth(wnum);
}

void CaldoreviaController::SetRAWWidth(float num) {
  wnum = num;
  RefreshSizeText();
  baseWidth.apply_if_set(num);
  // The shape sits on child 0, the lamella; modules without children are skipped.
  for (const auto& m : objectList)
    if (sv::Node* mod = m.get(); mod && mod->child_count() > 0)
      prefabWidth.apply_to(mod->child(0)->get_component<sv::BlendShapeRenderer>(), num);
  for (auto& l : legs)
    if (sv::Node* n = l.Leg.get()) {
      sv::Vec3 p = n->transform().local_position();
      n->transform().set_local_position({sv::lerp(l.minWidth, l.maxWidth, num), p.y, p.z});
    }
  // Only a wall variant shifts with the width. Off the wall, update() sets the body's position
  // every frame anyway.
  if (OnWall()) PlaceBodyForWidth();
}

void CaldoreviaController::PlaceBodyForWidth() {
  sv::Node* body = Body();
  if (!body || offsets.empty()) return;
  // The early return guarantees at least one variant, so the clamp's upper bound is never below 0.
  const OffsetData& o = offsets[static_cast<std::size_t>(
      std::clamp<std::int32_t>(currentOffsetIndex, 0, static_cast<std::int32_t>(offsets.size()) - 1))];
  // The raw width is clamped because the interpolation itself is not: a raw value of 1.2 would
  // push the body past maxWidth.
  body->transform().set_local_position(lerp_unclamped(o.minWidth, o.maxWidth, clamp01(wnum)));
}

void CaldoreviaController::OnAngleChanged(float id) {
  // Maps the control's value to 0..1: with min 10 and max 30, 15 gives 0.25, and values outside
  // the range stop at the ends. An empty range gives 0 instead of dividing by zero.
  const float t = max != min ? clamp01((id - min) / (max - min)) : 0.0f;
  if (sv::BlendShapeRenderer* r = baseWidth.rnd.get()) {
    sv::Vec3 p = r->transform().local_position();
    // Only depth moves, on the node that carries the frame's width shape; x and y stay as they
    // are.
    r->transform().set_local_position({p.x, p.y, sv::lerp(minZPos, maxZPos, t)});
  }
  const float w = sv::lerp(minBlendValue, maxBlendValue, t);
  for (auto& l : legs)
    if (sv::Node* n = l.Leg.get())
      if (auto* r = n->get_component<sv::BlendShapeRenderer>()) r->set_blend_shape_weight(0, w);
}

void CaldoreviaController::update() {
  if (!planeHit || offsets.empty()) return;
  sv::Node* body = Body();
  if (!body) return;
  const auto count = static_cast<std::int32_t>(offsets.size());
  if (OnWall()) {
    if (rotatingRight || rotatingLeft) {
      // Adding count - 1 steps back without going negative: with three variants, left from 0 gives
      // (0 + 2) % 3 = 2. If both flags are set, right wins.
      currentOffsetIndex = rotatingRight ? (currentOffsetIndex + 1) % count : (currentOffsetIndex + count - 1) % count;
      rotatingRight = rotatingLeft = false;  // one variant per press
      const OffsetData& o = offsets[static_cast<std::size_t>(currentOffsetIndex)];
      body->transform().set_local_euler_angles(o.eulerOffset);
      body->transform().set_local_position(o.posOffset);
      // The variant's position is for the modelled width; a pergola already widened keeps its
      // side on the wall (otherwise it stands half its extra width in the wall until the
      // width slider next moves).
      PlaceBodyForWidth();
    }
    // Leg visibility is refreshed every frame, so it also comes right after a change from ground
    // to wall without a button press.
    const auto& shown = offsets[static_cast<std::size_t>(std::clamp(currentOffsetIndex, 0, count - 1))].legsIndex;
    for (std::size_t i = 0; i < legs.size(); ++i)
      if (sv::Node* n = legs[i].Leg.get())
        n->set_active(std::find(shown.begin(), shown.end(), static_cast<std::int32_t>(i)) != shown.end());
    return;
  }
  // Off the wall, the first variant supplies the position, and a later return to a wall starts
  // from it again.
  currentOffsetIndex = 0;
  body->transform().set_local_position(offsets[0].posOffset);
  // Here the flags are not cleared, so the body keeps turning by a fixed step per frame while they
  // are set. With both set the two turns cancel out.
  if (rotatingRight) body->transform().rotate({0, -kTurnPerFrame, 0});
  if (rotatingLeft) body->transform().rotate({0, kTurnPerFrame, 0});
  for (auto& l : legs)
    if (sv::Node* n = l.Leg.get()) n->set_active(true);
}

void CaldoreviaController::ClosedEnventListener() {
  // The handshake is handed to the routine and called when the turn ends, not when it starts.
  sv::start_routine(*this, Turn(kOpenAngle, 0, CompletionHandshake(*this)));
}

void CaldoreviaController::OpenedEventListener() {
  sv::start_routine(*this, Turn(0, kOpenAngle, CompletionHandshake(*this)));
}

// The callback is taken by value because the routine outlives the handler that started it; a
// reference would dangle after the first suspension.
sv::Routine CaldoreviaController::Turn(float from, float to, std::function<void()> onAnimFinished) {
  const float duration = 1;
  float elapsed = 0;
  for (;;) {
    // Checked before advancing, so the final angle gets a frame on screen before completion is
    // reported. With frames of 0.4 s, t runs 0.4, 0.8, 1, and the fourth pass finishes.
    if (elapsed >= duration) {
      if (onAnimFinished) onAnimFinished();
      co_return;
    }
    elapsed += sv::clock().delta_time();
    const float t = clamp01(elapsed / duration);
    const float angle = from + (to - from) * t;
    // The list is read anew each frame, so modules added during the turn join at the current
    // angle.
    for (const auto& m : objectList)
      if (sv::Node* mod = m.get(); mod && mod->child_count() > 0)
        mod->child(0)->transform().set_local_euler_angles({angle, 0, 0});
    co_await sv::next_frame();
  }
}

}  // namespace sv::app
