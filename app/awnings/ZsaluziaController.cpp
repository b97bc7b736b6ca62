/*
 * Runs a blind made of a frame and a stack of slat modules. Width events reshape the frame and
 * each slat; height events reshape the frame, resize the stack and then reapply the width so that
 * new modules match. Closing and opening are one-second routines that move all slats together,
 * using the first module as the model for the pose. The open pose is recorded on closing and
 * shared through `startPos`, `startRot` and `hasOpenPose`.
 */
#include "app/awnings/ZsaluziaController.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/render/renderer.h"
#include "engine/time/clock.h"

namespace sv::app {

namespace {
// Normalised linear interpolation along the shorter arc.
sv::Quat nlerp(sv::Quat a, sv::Quat b, float t) {
  // A quaternion and its negative are the same rotation; a negative dot product means the blend
  // would take the long way round, so one end is flipped.
  if (glm::dot(a, b) < 0) b = -b;
  sv::Quat q(a.w + (b.w - a.w) * t, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
  // A blend of two unit quaternions is shorter than 1: halfway between rotations 90 degrees apart
  // its length is about 0.92, which is not a valid rotation until rescaled.
  return glm::normalize(q);
}
}  // namespace

void ZsaluziaController::reflect(sv::TypeBuilder<ZsaluziaController>& t) {
  t.field("dontDestroyOnLoad", &ZsaluziaController::dontDestroyOnLoad,
             "kept for the modelling tool; no effect")
      .field("baseWidth", &ZsaluziaController::baseWidth,
             "the frame's width blend shape and its weights at raw 0 and 1")
      .field("baseHeight", &ZsaluziaController::baseHeight,
             "the frame's height blend shape, as baseWidth")
      .field("prefabWidth", &ZsaluziaController::prefabWidth,
             "each module's slat width shape and weights (rnd unused)")
      .field("Prefab", &ZsaluziaController::Prefab,
             "the module template added as the height grows")
      .field("prefabParent", &ZsaluziaController::prefabParent,
             "the node the modules hang from")
      .field("objectList", &ZsaluziaController::objectList,
             "the modules the model delivers (the first)")
      .state("wnum", &ZsaluziaController::wnum)
      .state("hnum", &ZsaluziaController::hnum)
      .state("startRot", &ZsaluziaController::startRot)
      .state("startPos", &ZsaluziaController::startPos)
      .state("hasOpenPose", &ZsaluziaController::hasOpenPose)
      .handler("SetRAWWidth", &ZsaluziaController::SetRAWWidth)
      .handler("SetRAWHeight", &ZsaluziaController::SetRAWHeight)
      .handler("ClosedEnventListener", &ZsaluziaController::ClosedEnventListener)
      .handler("OpenedEventListener", &ZsaluziaController::OpenedEventListener)
      .handler("SetPrefabs", &ZsaluziaController::SetPrefabs)
      .handler("RefreshSizeText", &ZsaluziaController::RefreshSizeText);
}

void ZsaluziaController::on_enable() {
  subs_.RawSizes(this, &ZsaluziaController::SetRAWWidth, &ZsaluziaController::SetRAWHeight, limits_);
  subs_.OpenClose(this, &OpenCloseAnimControllerHook::OnClosedEvent, &ZsaluziaController::ClosedEnventListener);
  subs_.OpenClose(this, &OpenCloseAnimControllerHook::OnOpenedEvent, &ZsaluziaController::OpenedEventListener);
}

void ZsaluziaController::on_destroy() { subs_.RemoveAll(); }

void ZsaluziaController::start() {
  sv::start_routine(*this, kStack.Start(Prefab, prefabParent, objectList, HeightCm(), [this] { SetRAWWidth(0); }));
}

float ZsaluziaController::HeightCm() const { return RawToCentimetres(hnum, limits_.height); }

void ZsaluziaController::RefreshSizeText() { ShowSizeLabel(wnum, hnum, limits_); }

// Gives null for a destroyed module or one with fewer than two children, so the loops over the
// stack skip it instead of failing.
sv::Node* ZsaluziaController::Slat(const sv::Ref<sv::Node>& module) {
  sv::Node* m = module.get();
  return m && m->child_count() > 1 ? m->child(1) : nullptr;
}

// Also called by `SetPrefabs` with the stored width, so it must stay safe to repeat with an
// unchanged value.
void ZsaluziaController::SetRAWWidth(float num) {
  wnum = num;
  RefreshSizeText();
  baseWidth.apply_if_set(num);
  for (const auto& m : objectList)
    if (sv::Node* slat = Slat(m)) prefabWidth.apply_to(slat->get_component<sv::BlendShapeRenderer>(), num);
}

void ZsaluziaController::SetRAWHeight(float num) {
  // Stored first, because the label and the module count in `SetPrefabs` both read `hnum`.
  hnum = num;
  RefreshSizeText();
  baseHeight.apply_if_set(num);
  SetPrefabs();
}

void ZsaluziaController::SetPrefabs() {
  // As many modules as the start gives the same height (the delivered one and those the
  // start appends): rounding a part module off instead left a gap under the head box, and
  // the count changed at the first height event without the height changing.
  kStack.Resize(Prefab, prefabParent.get(), objectList, StartModulesToAppend(kStack.Split(HeightCm())) + 1);
  // Modules just appended still have the template's slat shape; this gives them the current width.
  SetRAWWidth(wnum);
}

void ZsaluziaController::ClosedEnventListener() { sv::start_routine(*this, Close(CompletionHandshake(*this))); }

void ZsaluziaController::OpenedEventListener() { sv::start_routine(*this, Open(CompletionHandshake(*this))); }

// Child 0 of the first module marks the closed pose, and its local position and rotation serve as
// the target for every slat.
sv::Routine ZsaluziaController::Close(std::function<void()> onAnimFinished) {
  sv::Node* first = objectList.empty() ? nullptr : objectList.front().get();
  if (!first || first->child_count() < 2) {
    sv::log_error("ZsaluziaController: module 0 needs a closed pose (child 0) and a slat (child 1)");
    // The action runs on failure too, so whoever waits for the end of the motion is not left
    // waiting.
    if (onAnimFinished) onAnimFinished();
    co_return;
  }
  const sv::Transform& closed = first->child(0)->transform();
  const sv::Transform& slat = first->child(1)->transform();
  // Recorded before `Move` changes the slat, since opening has no other source for this pose.
  // `Move` takes its poses by value, so nothing depends on the node references once it runs.
  startPos = slat.local_position();
  startRot = slat.local_rotation();
  hasOpenPose = true;
  co_await Move(startPos, startRot, closed.local_position(), closed.local_rotation(), std::move(onAnimFinished));
}

sv::Routine ZsaluziaController::Open(std::function<void()> onAnimFinished) {
  sv::Node* slat = objectList.empty() ? nullptr : Slat(objectList.front());
  if (!slat) {
    sv::log_error("ZsaluziaController: module 0 needs a slat (child 1)");
    if (onAnimFinished) onAnimFinished();
    co_return;
  }
  // Starts from where the slat is now, not from the closed marker, so opening does not jump if the
  // slats are elsewhere.
  sv::Vec3 pos = slat->transform().local_position();
  sv::Quat rot = slat->transform().local_rotation();
  // Opened before it was ever closed: there is no open pose to return to, so the slats stay
  // as they are and the handshake still completes.
  sv::Vec3 toPos = hasOpenPose ? startPos : pos;
  sv::Quat toRot = hasOpenPose ? startRot : rot;
  co_await Move(pos, rot, toPos, toRot, std::move(onAnimFinished));
}

// Writes the first step without waiting a frame, and calls the finish action one frame after the
// end pose was written. With frames of 0.4 s, t runs 0.4, 0.8, 1, and the next pass finishes.
sv::Routine ZsaluziaController::Move(sv::Vec3 fromPos, sv::Quat fromRot, sv::Vec3 toPos, sv::Quat toRot,
                                     std::function<void()> onAnimFinished) {
  const float duration = 1;
  float elapsed = 0;
  for (;;) {
    if (elapsed >= duration) {
      if (onAnimFinished) onAnimFinished();
      co_return;
    }
    elapsed += sv::clock().delta_time();
    float t = std::clamp(elapsed / duration, 0.0f, 1.0f);
    // Written so that t = 1 lands exactly on the end pose.
    sv::Vec3 p = fromPos * (1 - t) + toPos * t;
    // The end rotation is used as given, because `nlerp` could return it negated or slightly
    // rounded.
    sv::Quat q = t >= 1 ? toRot : nlerp(fromRot, toRot, t);
    // The list is walked afresh each frame and never across the wait, so a height change during
    // the motion can add or remove modules; a new one joins at the current pose.
    for (const auto& m : objectList)
      if (sv::Node* slat = Slat(m)) {
        slat->transform().set_local_position(p);
        slat->transform().set_local_rotation(q);
      }
    co_await sv::next_frame();
  }
}

}  // namespace sv::app
