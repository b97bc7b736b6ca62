/*
 * Turns raw width and height events into the pose of a chain of nested fabric modules. A height
 * event goes through SetTextils, which fits the module count, rolls out the last module, re-sends
 * the width and then places the tilt and the bottom bar. Opening and closing instead walk the
 * chain through Roll, one module's routine handing over to the next, while update keeps the bar on
 * the chain's foot until Finished. Both paths share textilList, whose order must match the
 * nesting, and start must run first because it records the bar's rest position.
 */
#include "app/shutters/SetSize.h"

#include <algorithm>
#include <cmath>

#include "app/animation/TextilAnimation.h"
#include "app/shutters/sizing.h"
#include "app/workspace/ARController.h"
#include "app/workspace/DisableBounding.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/render/renderer.h"

namespace sv::app {
namespace {
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
}  // namespace

void SetSize::reflect(sv::TypeBuilder<SetSize>& t) {
  t.field("widthObjects", &SetSize::widthObjects, "blend shapes the width drives (frame, bottom bar): weight min at raw 0 to max at raw 1")
      .field("heightObjects", &SetSize::heightObjects, "blend shapes the height drives, as widthObjects")
      .field("textilPrefab", &SetSize::textilPrefab, "the fabric module template (38 cm, with a TextilAnimation), added as the height grows")
      .field("textilData", &SetSize::textilData, "every module's width stretch: its blend shape and weights (rnd unused)")
      .field("textilList", &SetSize::textilList, "the modules the model delivers, top first (the first one)")
      .field("animCurve", &SetSize::animCurve, "raw height to the tilt between angleMin and angleMax")
      .field("angleMin", &SetSize::angleMin, "angleObject's tilt (degrees about x) at curve value 0")
      .field("angleMax", &SetSize::angleMax, "angleObject's tilt at curve value 1")
      .field("endPos", &SetSize::endPos, "legObject's local position at raw height 1 (it moves there from its rest position)")
      .field("angleObject", &SetSize::angleObject, "the node the height tilts (the fabric's hinge)")
      .field("legObject", &SetSize::legObject, "the bottom bar: it follows the height, and the fabric's foot while rolling")
      .state("wnum", &SetSize::wnum)
      .state("hnum", &SetSize::hnum)
      .state("lastIndex", &SetSize::lastIndex)
      .handler("SetRAWWidth", &SetSize::SetRAWWidth)
      .handler("SetRAWHeight", &SetSize::SetRAWHeight)
      .handler("OpenedEventListener", &SetSize::OpenedEventListener)
      .handler("ClosedEnventListener", &SetSize::ClosedEnventListener);
}

// Whole modules plus one for any remainder. For 250 cm, 236 cm is fabric: 236 / 38 truncates to 6
// and 8 cm remain, so 7 modules.
int SetSize::ModulesFor(float heightCm) {
  const float a = heightCm - kFixedCm;
  const float b = std::fmod(a, textilWidth);
  return static_cast<int>(std::trunc(a / textilWidth)) + (b != 0 ? 1 : 0);
}

// The share of the last module that is unrolled. At 250 cm the remainder is 8 cm, so 8 / 38, about
// 0.21; at 204 cm the fabric is exactly 5 x 38 and the result is 1.
float SetSize::LastRollOutFor(float heightCm) {
  const float b = std::fmod(heightCm - kFixedCm, textilWidth);
  // A height at a whole number of modules ends on a full module, not on an empty one.
  return b == 0 ? 1.0f : b / textilWidth;
}

void SetSize::start() {
  sv::Node* leg = sizing::need(legObject, "SetSize.legObject");
  // Recorded before any height is applied, since SetTextils interpolates the bar from this rest
  // position.
  startPos = leg->transform().local_position();

  ARController* c = ARController::Instance();
  if (c) {
    subs_.RawSizes(this, &SetSize::SetRAWWidth, &SetSize::SetRAWHeight, limits_);
    if (auto* oc = c->openCloseControll.get()) {
      subs_.On(*oc, &OpenCloseAnimControllerHook::OnClosedEvent, this, &SetSize::ClosedEnventListener);
      subs_.On(*oc, &OpenCloseAnimControllerHook::OnOpenedEvent, this, &SetSize::OpenedEventListener);
    } else {
      // Sizing works without it; only opening and closing need the panel's sequencer.
      sv::log_warning("SetSize: the workspace has no open/close controller");
    }
  }

  auto* found = get_component<sv::BlendShapeRenderer>();
  if (!found) found = node().get_component_in_children<sv::BlendShapeRenderer>(true);
  mf = found;
  if (found && found->shared_mesh() && c) {
    const sv::Vec3 size = found->shared_mesh()->bounds().size();
    c->SetSlider(size.x, size.y);
  }

  mfs = sizing::filters_for_widening(node());
  // A mesh whose node carries DisableBounding keeps its bounds as they are.
  for (auto& f : mfs)
    if (f && !f->node().get_component<DisableBounding>()) sizing::widen_bounds(*f);

  ShowSizeText(SizeLabel(wnum, hnum, limits_));

  // The chain for the starting height, posed as a height event would pose it, so the first
  // picture already shows the fabric's true length.
  const int wanted = ModulesFor(RawToCentimetres(hnum, limits_.height));
  while (static_cast<int>(textilList.size()) < wanted)
    if (!AppendModule()) return;
  SetTextils();
}

void SetSize::on_destroy() {
  subs_.RemoveAll();
}

bool SetSize::AppendModule() {
  if (textilList.empty() || !textilList.back()) {
    sizing::null_reference("SetSize.textilList (no last module)");
  }
  sv::Node* tmpl = sizing::need(textilPrefab, "SetSize.textilPrefab");
  if (!tmpl) return false;
  sv::Node* last = textilList.back().get();
  if (last->child_count() < 2) {
    sizing::null_reference("SetSize.textilList module attachment (child 1)");
  }
  // The new module becomes a descendant of the last one, so moving a module carries every later
  // one with it.
  sv::Node& module = sv::instantiate(*tmpl, last->child(1));
  module.set_active(true);
  // The local pose is reset so that the module sits exactly on the attachment, whatever pose the
  // template was saved with.
  module.transform().set_local_position(sv::Vec3(0));
  module.transform().set_local_euler_angles(sv::Vec3(0));
  module.transform().set_local_scale(sv::Vec3(1));
  textilList.emplace_back(&module);
  return true;
}

void SetSize::SetRAWWidth(float num) {
  wnum = num;
  ShowSizeText(SizeLabel(wnum, hnum, limits_));
  for (const SizeData& d : widthObjects) d.apply(num, "SetSize.widthObjects");
  // One weight serves the whole chain, so neighbouring modules keep the same width.
  const float weight = textilData.weight(num);
  for (auto& m : textilList) {
    if (!m) continue;
    if (auto* r = m->get_component<sv::BlendShapeRenderer>()) r->set_blend_shape_weight(textilData.blendIndex, weight);
  }
}

void SetSize::SetRAWHeight(float num) {
  // Stored first, because SetTextils takes the height from hnum and not from an argument.
  hnum = num;
  ShowSizeText(SizeLabel(wnum, hnum, limits_));
  SetTextils();
  for (const SizeData& d : heightObjects) d.apply(num, "SetSize.heightObjects");
}

void SetSize::SetTextils() {
  const float h = RawToCentimetres(hnum, limits_.height);
  // At least the module the model delivers stays: the chain grows from it.
  const int wanted = std::max(1, ModulesFor(h));
  while (static_cast<int>(textilList.size()) < wanted)
    if (!AppendModule()) break;
  // Surplus modules go before the roll-out is set, so the new last module is the one that
  // gets the remainder.
  while (static_cast<int>(textilList.size()) > wanted) {
    // Removal runs from the chain's end, so a destroyed module has no listed module hanging below
    // it.
    if (textilList.back()) sv::destroy(*textilList.back());
    textilList.pop_back();
    // The remembered module may be gone, so the index is dropped and not used for the full
    // roll-out below.
    lastIndex = -1;
  }
  const int last = static_cast<int>(textilList.size()) - 1;
  if (wanted >= 6 && last >= 0) {
    auto anim = [&](int i) -> TextilAnimation* {
      return textilList[i] ? textilList[i]->get_component<TextilAnimation>() : nullptr;
    };
    // When the chain has grown, the former last module now lies inside it and must be fully
    // unrolled. Going from 7 to 8 modules, index 6 gets 1 and index 7 takes the remainder.
    if (lastIndex != -1 && lastIndex != last && lastIndex < static_cast<int>(textilList.size()))
      if (auto* a = anim(lastIndex)) a->Animate(1);
    if (auto* a = anim(last)) {
      a->Animate(LastRollOutFor(h));
      // At the greatest raw height the last module is fully out, whatever the remainder was.
      if (hnum == 1) a->Animate(1);
    }
    lastIndex = last;
  }
  // Modules added above have not had the width yet, so the current one is applied again to the
  // whole chain.
  SetRAWWidth(wnum);

  angles = sv::Vec3(0);
  // With angles 10 and 30, a curve value of 0.5 gives 20 degrees; curve values outside 0 to 1 stop
  // at the two ends.
  angles.x = angleMin + (angleMax - angleMin) * clamp01(animCurve.evaluate(hnum));
  if (auto* a = sizing::need(angleObject, "SetSize.angleObject")) a->transform().set_local_euler_angles(angles);
  // Computed from the recorded rest position and not from the current one, so repeated events do
  // not add up.
  if (auto* l = sizing::need(legObject, "SetSize.legObject"))
    l->transform().set_local_position(startPos + (endPos - startPos) * clamp01(hnum));
}

// The last module's child 1 is where a next module would hang: its foot.
void SetSize::BeginRoll() {
  sv::Node* leg = legObject.get();
  sv::Node* last = textilList.empty() ? nullptr : textilList.back().get();
  rolling_ = leg && last && last->child_count() >= 2;
  // Both positions are in world space, so the offset holds although bar and module have different
  // parents.
  if (rolling_) legFromFoot_ = leg->transform().position() - last->child(1)->transform().position();
}

void SetSize::update() {
  if (!rolling_) return;
  sv::Node* leg = legObject.get();
  sv::Node* last = textilList.empty() ? nullptr : textilList.back().get();
  // Checked each frame, as a height event during the roll can change the chain.
  if (!leg || !last || last->child_count() < 2) {
    rolling_ = false;
    return;
  }
  leg->transform().set_position(last->child(1)->transform().position() + legFromFoot_);
}

void SetSize::Finished() {
  // Puts the bar on the foot's final position before the following stops.
  update();
  rolling_ = false;
  // At once, not after the 0.5 s handshake of the one-piece products: the chain's own
  // rolling (a second a module) is the motion's whole length.
  AnimationFinished();
}

void SetSize::OpenedEventListener() {
  BeginRoll();
  OpenInverse(0);
}

void SetSize::ClosedEnventListener() {
  BeginRoll();
  CloseInverse(static_cast<int>(textilList.size()) - 1);
}

void SetSize::OpenInverse(int index) { Roll(index, +1); }

void SetSize::CloseInverse(int index) { Roll(index, -1); }

void SetSize::Roll(int index, int step) {
  if (index < 0 || index >= static_cast<int>(textilList.size()) || !textilList[index]) {
    sizing::null_reference("SetSize.textilList[" + std::to_string(index) + "]");
  }
  auto* a = textilList[index]->get_component<TextilAnimation>();
  if (!a) {
    sizing::null_reference("SetSize module TextilAnimation");
  }
  // The callback runs later, so it holds a reference it can test instead of a bare pointer.
  sv::Ref<SetSize> self(this);
  auto next = [self, index, step] {
    if (!self) return;
    // With three modules, opening visits 0, 1, 2 and finishes at 3; closing visits 2, 1, 0 and
    // finishes at -1. The size is read anew at each step.
    const int n = index + step;
    if (n >= 0 && n < static_cast<int>(self->textilList.size())) self->Roll(n, step);
    else self->Finished();
  };
  sv::start_routine(*a, step > 0 ? a->OpenEnumerator(next) : a->CloseEnumerator(next));
}

}  // namespace sv::app
