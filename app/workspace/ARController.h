// ARController: the workspace's one central component. It owns the catalogue tree read from
// menu.json and the selected item, switches the menu screens (MenuState) and the edit modes
// (ARState), and is the event hub between the control panel and the product components on
// the loaded model: the panel calls the Set.../...Click operations, the controller raises one
// of its twelve events, the products subscribe to them. It never calls a product directly.
//
//   ARController::Instance()->OnWidthSet.add(this, &Awning::SetWidth);   // when a product starts
//   ARController::Instance()->OnWidthSet.remove(this, &Awning::SetWidth); // when it is destroyed
//
// The catalogue browser's operations (CreateMenu, GroupClicked, BackMenu, ItemClicked,
// CreateResource) are members too and live in CatalogueMenu.cpp.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/sizing/size_event.h"
#include "app/workspace/panel_hooks.h"
#include "engine/anim/fwd.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/field.h"
#include "engine/core/math.h"
#include "engine/core/result.h"
#include "engine/render/fwd.h"
#include "engine/time/routine.h"
#include "engine/ui/fwd.h"

namespace sv::app {

struct group;
struct item;
class ModifySize;
class PlaneHit;
class RotateObject;

enum class ARState : std::int32_t { MOVE = 0, SIZE = 1, COLOR = 2, VIEW = 3 };
enum class MenuState : std::int32_t { MAIN = 0, MENU = 1, AR = 2, GALLERY = 3 };

class ARController : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<ARController>& t);
  // The controller created last; null once it is gone.
  static ARController* Instance();

  // ---- authored references ----
  sv::Ref<sv::Node> ARSession;   // carries the ArSession component
  sv::Ref<sv::Node> SpawnPoint;  // parent of the loaded model
  sv::Ref<PlaneHit> planeHit;
  std::vector<sv::Ref<sv::Node>> positioningObjects, sizeObjects, colorObjects;
  sv::Ref<sv::ui::Toggle> moveToggle, sizeToggle, colorToggle;
  sv::Ref<sv::ui::ToggleGroup> stateToggleGroup;
  sv::Ref<sv::Animator> menu;  // triggers "menuon" / "menuoff"
  sv::Ref<sv::Node> helpPopup, sharePanel;
  sv::Ref<sv::ui::Text> sizeText;
  sv::Ref<sv::Node> categoriesMenu, mainMenu, arMenu, blurPanel, galleryMenu, finderUI;
  sv::Ref<sv::Node> categoriesParent;
  sv::Ref<sv::ui::Text> categorieTitle;
  sv::TemplateRef KORVADIN_Prefab;
  sv::Ref<RotateObject> rotateUIRight, rotateUILeft;
  sv::Ref<sv::Node> widthSlider, heightSlider;
  sv::Ref<sv::ui::Text> minText, maxWidthText, maxHeightText;
  sv::Ref<sv::ui::Text> minHeightText;  // the height slider's minimum, beside its maximum
  std::vector<sv::Ref<ModifySize>> modifySizes;
  sv::Ref<sv::Node> textureMenuButton, innerColorMenuButton;
  std::vector<sv::Ref<sv::Node>> colorsToClose;
  std::vector<sv::Ref<RalGroupHook>> ralGroups;
  std::vector<sv::Ref<RALSelectorHook>> ralSelectors;
  sv::Ref<InnerTextureGroupHook> innerTextureGroup;
  sv::Ref<OpenCloseAnimControllerHook> openCloseControll;

  // ---- run-time state ----
  bool hasMenu = false;
  MenuState menuState = MenuState::MAIN;
  group* actualGroup = nullptr;  // the level shown by the browser; points into a tree held here
  float currentHeight = 0;
  std::shared_ptr<sv::app::item> item;  // the selected item; null until the first selection
  sv::Ref<sv::Node> res;         // root of the last loaded model
  std::int32_t colorCategory = 1;
  bool hasPlane = false;
  // What the customer sees, for the shared picture's configuration: the slider positions
  // last raised, the RAL keys of the swatches last picked for frame and inner colour, and
  // the fabric last picked. Cleared when another product is picked (its model comes in its
  // own colours).
  float rawWidth = 0, rawHeight = 0;
  // An awning's arm length as it shows it (its projection), written by the awning; 0 for
  // every other product.
  int projectionCm = 0;
  std::string frameColorKey, innerColorKey, fabricName;

  // ---- events ----
  // The metric events carry metres added to the model's own size; the raw ones carry the
  // slider position with the item's limits (SizeEvent), and run the changes their
  // listeners queued once every listener has run.
  sv::Event<float> OnWidthSet, OnHeightSet;
  sv::Event<const SizeEvent&> OnRAWWidthSet, OnRAWHeightSet;
  sv::Event<sv::Color> OnFirstSet, OnSecondSet;
  sv::Event<std::shared_ptr<sv::Texture>> OnThirdSet, OnInnerTextureSet;
  sv::Event<> OnUpClicked, OnDownClicked, OnInClicked, OnOutClicked;

  // ---- start-up ----
  void awake() override;
  // Reads menu.json from the data folder and builds the browser's root level.
  void start() override;
  // Parses `json` as the catalogue root and shows it without opening the browser.
  sv::Result<void> LoadJson(std::string_view json);

  // ---- menu screens ----
  void SetMenu(MenuState mState);
  void SetMenu(int i);  // for buttons

  // ---- edit modes ----
  void SetState(ARState state);
  void SetStateMove();
  void Edit();
  void ToggleMove(bool isOn);
  void SetStateSize();
  void ToggleSize(bool isOn);
  void SetStateColor();
  void ToggleColor(bool isOn);
  void SetStateView();
  void Finish();
  void EnableMove();
  void DisableMove();

  // ---- size read-out and sliders ----
  void SetSizeText(std::string text);
  // The model's native width and height in metres; gives each size adapter its scales.
  void SetSlider(float width, float height);

  // A raw size as it comes in (a slider, a script, a stored state): one that is not a number
  // is refused (logged; nothing is raised) and any other is held to the range of its slider
  // (0..1, or the whole steps an awning made of the height slider). Every raw size the
  // controller raises has passed here, so the products never see one outside it.
  std::optional<float> RawWidth(float num) const;
  std::optional<float> RawHeight(float num) const;

  // ---- event raisers ----
  void SetWidth(float num);
  void SetRAWWidth(float num);
  void SetHeight(float num);
  void SetRAWHeight(float num);
  void SetColor(sv::ui::Image* img);  // raises by colorCategory with the image's tint
  // The selected product offers RAL `key` in colour category 1 (frame) or 2 (inner).
  bool Offers(int category, const std::string& key) const;
  void SetTexture(std::shared_ptr<sv::Texture> tex);
  // SetTexture with the texture of the image's sprite: the binding form of SetTexture.
  void SetTextureOfImage(sv::ui::Image* img);
  void SetInnerTexture(sv::ui::Image* img);
  void UpClick();
  void DownClick();
  void InClick();
  void OutClick();

  // ---- colour category ----
  void SetColorCategory(int num);
  int GetColorCategory() const { return colorCategory; }
  void CloseColors();

  // ---- model and tracking ----
  sv::app::item* GetItem() const { return item.get(); }
  // The selected item's width and height limits (zeros without one).
  ItemLimits Limits() const;
  sv::Node* activeObj() const { return res.get(); }
  void ShowResource();
  void DeleteResource();
  void PlaneFound();
  void ResetTracking();
  sv::Routine StartTimer();

  // ---- catalogue browser (CatalogueMenu.cpp) ----
  void CreateMenu(group& g, bool enableAfter);
  void GroupClicked(group& gr);
  void BackMenu();
  void ItemClicked(const sv::app::item& it);
  void CreateResource(const sv::app::item& it);

  // The catalogue trees read so far; each lives as long as the controller, so the browser's
  // group pointers and parentGroup links stay valid.
  const std::vector<std::shared_ptr<group>>& catalogues() const { return catalogues_; }

 private:
  void PlaceModel(sv::Node& model);
  void RaiseRaw(sv::Event<const SizeEvent&>& event, float raw);
  SizeChanges sizeChanges_;
  int sizeRaises_ = 0;  // raw size raises under way
  void ForgetPicks();
  std::vector<std::shared_ptr<group>> catalogues_;
};

}  // namespace sv::app
