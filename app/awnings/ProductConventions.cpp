/*
 * Shared rules for products built from repeated modules or fixed arm lengths. A height is split
 * into whole modules and a remainder, a counting rule turns that into a number, and the stack is
 * grown or cut at its end to match. The rest ties products to the workspace panel: waiting for the
 * slider limiter, offering arm lengths, signalling the end of a motion and restoring the panel.
 */
#include "app/awnings/ProductConventions.h"

#include "app/awnings/ArmLengths.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/animation/BlendHelper.h"
#include "app/workspace/AngleController.h"
#include "app/workspace/SliderLimiter.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/require.h"
#include "engine/core/scene.h"
#include "engine/render/renderer.h"

namespace sv::app {

namespace {
// Module counts from heights far outside the item's range stay representable.
constexpr float kMaxModules = 100000;
}  // namespace

void ShowSizeLabel(float rawWidth, float rawHeight, const ItemLimits& limits) {
  ShowSizeText(SizeLabel(rawWidth, rawHeight, limits));
}

// With a = 80 and modules of 18.9, q is 4 and r about 4.4. A quotient that is not finite, as from
// a zero module height, returns the empty split; the clamp comes before the cast so that it cannot
// overflow int.
ModuleSplit SplitHeight(float a, float moduleHeight) {
  ModuleSplit s;
  float q = std::trunc(a / moduleHeight);
  if (!std::isfinite(q)) return s;
  s.q = static_cast<int>(std::clamp(q, -kMaxModules, kMaxModules));
  s.r = std::fmod(a, moduleHeight);
  return s;
}

// q 4 with r 0 gives 3, q 4 with r 4.4 gives 4; a height equal to the border gives -1, raised to
// 0.
int StartModulesToAppend(const ModuleSplit& s) {
  int n = s.r == 0 ? s.q - 1 : s.q;
  return n > 0 ? n : 0;
}

// With a threshold of 6.3, q 4 and r 4.4 stay at 4 modules, while r 7 makes 5.
int TargetModuleCount(const ModuleSplit& s, float roundUpOver) {
  int c = s.r > roundUpOver ? s.q + 1 : s.q;
  // Below the smallest height the stack would run empty and later appends would have no
  // module to attach to: the delivered module stays.
  return c > 1 ? c : 1;
}

sv::Node* AppendModule(const sv::TemplateRef& prefab, sv::Node* parent, std::vector<sv::Ref<sv::Node>>& modules,
                       std::size_t attachChild) {
  while (!modules.empty() && !modules.back()) modules.pop_back();  // destroyed from outside
  if (modules.empty()) {
    sv::log_error("module stack: no module to attach to (the model delivers the first one)");
    return nullptr;
  }
  sv::Node* last = modules.back().get();
  if (last->child_count() <= attachChild) {
    sv::log_error("module stack: module \"" + last->name() + "\" has no attachment child " +
                  std::to_string(attachChild));
    return nullptr;
  }
  // A template the model left empty is a missing authored reference: the engine's null
  // reference, which ends the handler, as everywhere in the app.
  sv::Node& m = sv::instantiate(sv::require(prefab, "Prefab"), last->child(attachChild));
  m.set_active(true);
  sv::Transform& t = m.transform();
  // The pose is reset while the module still hangs from the attachment point; after the move to
  // `parent` the same zeros would put it at the parent's origin.
  t.set_local_position({0, 0, 0});
  t.set_local_euler_angles({0, 0, 0});
  t.set_local_scale({1, 1, 1});
  modules.emplace_back(&m);
  if (parent) m.set_parent(parent, true);
  return &m;
}

void ResizeModuleStack(const sv::TemplateRef& prefab, sv::Node* parent, std::vector<sv::Ref<sv::Node>>& modules,
                       std::size_t attachChild, int count) {
  std::size_t target = count > 0 ? static_cast<std::size_t>(count) : 0;
  // A failed append must end the loop, since the list would never reach the target.
  while (modules.size() < target)
    if (!AppendModule(prefab, parent, modules, attachChild)) return;
  while (modules.size() > target) {
    if (sv::Node* last = modules.back().get()) sv::destroy(*last);
    modules.pop_back();
  }
}

// `prefab` and `modules` are held by reference across the wait, so they must outlive the routine;
// callers pass their own members. A failed append does not stop the slider or `then`.
sv::Routine ModuleStack::Start(const sv::TemplateRef& prefab, sv::Ref<sv::Node> parent,
                               std::vector<sv::Ref<sv::Node>>& modules, float heightCm,
                               std::function<void()> then) const {
  const int n = StartModulesToAppend(Split(heightCm));
  for (int i = 0; i < n; ++i)
    if (!AppendModule(prefab, parent.get(), modules, attachChild)) break;
  ShowHeightSlider();
  co_await WaitForSliderLimiter();
  if (then) then();
}

sv::Routine WaitForSliderLimiter() {
  if (SliderLimiter::Instance()) co_return;  // no frame lost when it is already there
  co_await sv::wait_while([] { return SliderLimiter::Instance() == nullptr; });
}

// The owner is looked up when the action runs, not when it is made: if it is gone or disabled by
// then, no signal is sent.
std::function<void()> CompletionHandshake(sv::Component& owner) {
  sv::Ref<sv::Component> self(&owner);
  return [self] {
    if (sv::Component* c = self.get(); c && c->is_active_and_enabled()) sv::start_routine(*c, FinishAfterHandshakeDelay());
  };
}

void ReleaseAwningPanel() {
  if (AngleController* ac = AngleController::Instance())
    if (ac->angleUI) ac->angleUI->set_active(false);
  if (SliderLimiter* sl = SliderLimiter::Instance())
    if (BlendHelper* bh = sl->get_component<BlendHelper>()) {
      bh->Disable();
      bh->node().set_active(true);
    }
}

}  // namespace sv::app

namespace sv::app {

// The slider's maximum is the limit's share of the longest arm: 200 of 300 cm with a full height
// of 3 m gives 2 m.
void OfferArmLengths(const ArmLengthTable& table, float limitCm, float fullHeightMetres) {
  SliderLimiter* sl = SliderLimiter::Instance();
  if (!sl) return;
  sl->SetText(limitCm);
  sl->SetNewHeightMax(limitCm / table.LongestCm() * fullHeightMetres);
  if (BlendHelper* bh = sl->get_component<BlendHelper>()) bh->SetSlider(table.SliderStep(limitCm), true);
}

}  // namespace sv::app
