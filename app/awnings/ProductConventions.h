// What the newer product line's controllers (the venetian blind, the arm and full-cassette
// awnings, the pergola) share, written once. A controller uses it like this:
//
//   class CaldoreviaController : public SingletonBase<CaldoreviaController> {
//    public:
//     SizeData baseWidth;                      // authored; SizeData::reflect reads it
//     float wnum = 0, hnum = 0;                // last raw width and height
//     void on_enable() override {              // subscriptions: added once, kept while
//       subs_.Controller(this, &ARController::OnRAWWidthSet, &CaldoreviaController::SetRAWWidth);
//       subs_.OpenClose(this, &OpenCloseAnimControllerHook::OnClosedEvent,
//                       &CaldoreviaController::ClosedEnventListener);
//     }                                        // disabled, removed when destroyed:
//     void on_destroy() override { subs_.RemoveAll(); }
//     void start() override { sv::start_routine(*this, Start()); }
//     sv::Routine Start() {                    // the start rule:
//       int n = StartModulesToAppend(SplitHeight(HeightCentimetres(hnum) - borderHeight, prefabHeight));
//       for (int i = 0; i < n; ++i) AppendModule(Prefab, prefabParent.get(), objectList, 1);
//       co_await WaitForSliderLimiter();
//       SetRAWWidth(0);
//     }
//     void SetRAWWidth(float num) { wnum = num; RefreshSizeText(); baseWidth.Apply(num); }
//     void RefreshSizeText() { ShowSizeLabel(wnum, hnum); }
//     void SetPrefabs() {                      // the height-change rule (a third here)
//       ModuleSplit s = SplitHeight(HeightCentimetres(hnum) - borderHeight, prefabHeight);
//       ResizeModuleStack(Prefab, prefabParent.get(), objectList, 1, TargetModuleCount(s, prefabHeight / 3));
//       SetRAWWidth(wnum);
//     }
//     void ClosedEnventListener() { sv::start_routine(*this, Close(CompletionHandshake(*this))); }
//     sv::Routine Close(std::function<void()> onAnimFinished);  // calls it when done
//    private:
//     ProductSubscriptions subs_;
//   };
//
// Raw values are the size sliders' positions (0..1 as they stand, never clamped here);
// centimetres use the selected catalogue item's whole-centimetre limits in single
// precision; the label truncates them toward zero.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/workspace/ARController.h"
#include "app/workspace/ProductSubscriptions.h"
#include "app/workspace/SizeText.h"
#include "app/workspace/panel_hooks.h"
#include "engine/core/event.h"
#include "engine/core/field.h"
#include "engine/core/object.h"
#include "engine/time/routine.h"

namespace sv {
class BlendShapeRenderer;
}

namespace sv::app {

// ---- raw values, centimetres, the size label ------------------------------------------

// raw x (max - min) + min, in single precision.
float RawToCentimetres(float raw, int min, int max);
// With the selected item's width / height limits (0..0 while no item is selected).
float WidthCentimetres(float raw);
float HeightCentimetres(float raw);
// The label for two raw values, shown through ARController::SetSizeText.
void ShowSizeLabel(float rawWidth, float rawHeight);

// ---- SizeData: one stretchable part ------------------------------------------------------

// Applying raw r sets shape blendIndex of rnd to min + (max - min) x r, unclamped.
struct SizeData {
  sv::Ref<sv::BlendShapeRenderer> rnd;
  std::int32_t blendIndex = 0;
  float min = 0;
  float max = 0;

  static void reflect(sv::Fields<SizeData>& f);
  float WeightFor(float raw) const { return min + (max - min) * raw; }
  void Apply(float raw) const;  // to rnd (nothing when it is not set)
  // The same shape and range on another mesh (each module's own slat or lamella).
  void ApplyTo(sv::BlendShapeRenderer* mesh, float raw) const;
};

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
// so it starts exactly where the previous one ends. Null (logged) when the list is empty,
// the last module lacks that child or the template is missing.
sv::Node* AppendModule(const sv::TemplateRef& prefab, sv::Node* parent, std::vector<sv::Ref<sv::Node>>& modules,
                       std::size_t attachChild);
// Appends or destroys from the end until `modules` holds `count`; the first ones stay.
void ResizeModuleStack(const sv::TemplateRef& prefab, sv::Node* parent, std::vector<sv::Ref<sv::Node>>& modules,
                       std::size_t attachChild, int count);

// ---- the limiter wait and the completion handshake ---------------------------------------

// Awaited by the start routines: resumes once the slider limiter has a live instance,
// checking once per frame.
sv::Routine WaitForSliderLimiter();
// The finish action of an open or close motion: waits 0.5 s of real time on `owner`, then
// invokes the open/close controller's onAnimationFinished (if there is one).
std::function<void()> CompletionHandshake(sv::Component& owner);

// What an awning changed in the panel, given back when it is destroyed: the angle control
// hidden, and the height slider, made a whole-step slider (and hidden at a single step),
// back to the plain 0..1 slider, shown, for the next product.
void ReleaseAwningPanel();

}  // namespace sv::app
