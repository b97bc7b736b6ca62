// What the newer product line's controllers (the venetian blind, the arm and full-cassette
// awnings, the pergola) share, written once. A controller uses it like this:
//
//   class CaldoreviaController : public SingletonBase<CaldoreviaController> {
//    public:
//     static constexpr ModuleStack kStack{18.9f, 20, 1};  // module pitch, border (cm), attach child
//     SizeData baseWidth;                      // authored; SizeData::reflect reads it
//     float wnum = 0, hnum = 0;                // last raw width and height
//     void on_enable() override {              // subscriptions: added once, kept while
//       subs_.RawSizes(this, &CaldoreviaController::SetRAWWidth, &CaldoreviaController::SetRAWHeight, limits_);
//       subs_.OpenClose(this, &OpenCloseAnimControllerHook::OnClosedEvent,
//                       &CaldoreviaController::ClosedEnventListener);
//     }                                        // disabled, removed when destroyed:
//     void on_destroy() override { subs_.RemoveAll(); }
//     void start() override {                  // the start rule, then SetRAWWidth(0)
//       sv::start_routine(*this, kStack.Start(Prefab, prefabParent, objectList, HeightCm(), [this] { SetRAWWidth(0); }));
//     }
//     void SetRAWWidth(float num) { wnum = num; RefreshSizeText(); baseWidth.apply_if_set(num); }
//     void RefreshSizeText() { ShowSizeLabel(wnum, hnum, limits_); }
//     void SetPrefabs() {                      // the height-change rule (a third here)
//       kStack.Resize(Prefab, prefabParent.get(), objectList, TargetModuleCount(kStack.Split(HeightCm()), kStack.moduleHeight / 3));
//       SetRAWWidth(wnum);
//     }
//     void ClosedEnventListener() { sv::start_routine(*this, Close(CompletionHandshake(*this))); }
//    private:
//     ItemLimits limits_;                      // the item's, as the last size event gave them
//     ProductSubscriptions subs_;
//   };
//
// Raw values are the size sliders' positions (0..1 as they stand, never clamped here);
// centimetres use the item's whole-centimetre limits (app/sizing/centimetres.h).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/sizing/SizeData.h"
#include "app/sizing/centimetres.h"
#include "app/sizing/size_event.h"
#include "app/workspace/ProductSubscriptions.h"
#include "app/workspace/panel_hooks.h"
#include "app/workspace/product_panel.h"
#include "engine/core/event.h"
#include "engine/core/field.h"
#include "engine/core/object.h"
#include "engine/time/routine.h"

namespace sv::app {

// The label for two raw values with the item's limits, shown in the workspace's size label.
void ShowSizeLabel(float rawWidth, float rawHeight, const ItemLimits& limits);

// ---- the module stack --------------------------------------------------------------------

// a = height - border, split by the module height in single precision: q whole modules and
// the floating remainder r (sign of a).
struct ModuleSplit {
  int q = 0;
  float r = 0;
};
ModuleSplit SplitHeight(float a, float moduleHeight);
// The start routine's rule: q - 1 modules appended when r is exactly 0, else q (never
// negative). With one delivered module the stack then holds one more.
int StartModulesToAppend(const ModuleSplit& s);
// The height-change rule: q, plus one when r exceeds `roundUpOver` (half a module for the
// blind, a third for the pergola). Never below 1: the delivered module always stays.
int TargetModuleCount(const ModuleSplit& s, float roundUpOver);

// Appends one module: an instance of `prefab` under child `attachChild` of the last module
// with a zero local pose and unit scale, then moved under `parent` keeping its world pose,
// so it starts exactly where the previous one ends. Null (logged) when the list is empty or
// the last module lacks that child; a missing template is the engine's null reference.
sv::Node* AppendModule(const sv::TemplateRef& prefab, sv::Node* parent, std::vector<sv::Ref<sv::Node>>& modules,
                       std::size_t attachChild);
// Appends or destroys from the end until `modules` holds `count`; the first ones stay.
void ResizeModuleStack(const sv::TemplateRef& prefab, sv::Node* parent, std::vector<sv::Ref<sv::Node>>& modules,
                       std::size_t attachChild, int count);

// A stack of equal modules that follows a height: its modules' pitch, the height no module
// covers, and the child of a module the next one hangs from.
struct ModuleStack {
  float moduleHeight = 1;  // cm
  float borderHeight = 0;  // cm
  std::size_t attachChild = 0;

  ModuleSplit Split(float heightCm) const { return SplitHeight(heightCm - borderHeight, moduleHeight); }
  void Resize(const sv::TemplateRef& prefab, sv::Node* parent, std::vector<sv::Ref<sv::Node>>& modules,
              int count) const {
    ResizeModuleStack(prefab, parent, modules, attachChild, count);
  }
  // The start routine of a stacked product: appends the start rule's modules for
  // `heightCm`, shows the height slider, waits for the slider limiter and calls `then`.
  sv::Routine Start(const sv::TemplateRef& prefab, sv::Ref<sv::Node> parent, std::vector<sv::Ref<sv::Node>>& modules,
                    float heightCm, std::function<void()> then) const;
};

// ---- the limiter wait and the completion handshake ---------------------------------------

// Awaited by the start routines: resumes once the slider limiter has a live instance,
// checking once per frame.
sv::Routine WaitForSliderLimiter();
// The finish action of an open or close motion: waits 0.5 s of real time on `owner`, then
// signals the open/close controller's onAnimationFinished (AnimationFinished).
std::function<void()> CompletionHandshake(sv::Component& owner);

// What an awning changed in the panel, given back when it is destroyed: the angle control
// hidden, and the height slider, made a whole-step slider (and hidden at a single step),
// back to the plain 0..1 slider, shown, for the next product.
void ReleaseAwningPanel();

}  // namespace sv::app
