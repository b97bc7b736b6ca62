/*
 * Drives the catalogue menu and the editing of the selected product. At start it reads menu.json
 * and builds the menu; afterwards interface bindings call its handlers to switch screens and edit
 * modes or to pass on sizes, colours, textures and clicks. Products are not called directly for
 * these: each input is raised as an event they can listen to. Raw sizes are first held to their
 * slider's range and stored, then sent with the item's limits, and changes that listeners queue
 * wait until the outermost raise is over. The colour category decides which list a swatch is
 * checked against and which colour event it raises.
 */
#include "app/workspace/ARController.h"

#include <algorithm>
#include <cmath>

#include "app/bundles/BundleWorkers.h"
#include "app/catalogue/records.h"
#include "app/workspace/ModifySize.h"
#include "app/workspace/PlaneHit.h"
#include "app/workspace/RotateObject.h"
#include "app/workspace/ShareConfiguration.h"
#include "engine/anim/animator.h"
#include "engine/ar/session.h"
#include "engine/ar/tracking.h"
#include "engine/assets/data_folder.h"
#include "engine/assets/files.h"
#include "engine/assets/json_records.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"
#include "engine/render/image.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"

namespace sv::app {

namespace {

// Built on first use, so it does not depend on the order in which static objects are initialised.
sv::Ref<ARController>& instance_ref() {
  static sv::Ref<ARController> r;
  return r;
}

// Authored references are not checked by the controller's operations; a missing one is a
// fault of the scene, so it is skipped rather than dereferenced.
void show(const sv::Ref<sv::Node>& n, bool on) {
  if (n) n->set_active(on);
}
void show_all(const std::vector<sv::Ref<sv::Node>>& nodes, bool on) {
  for (auto& n : nodes) show(n, on);
}
void set_toggle(const sv::Ref<sv::ui::Toggle>& t, bool on) {
  if (t) t->set_is_on(on);
}
void fire(const sv::Ref<sv::Animator>& a, const char* trigger) {
  if (a) a->set_trigger(trigger);
}


}  // namespace

ARController* ARController::Instance() { return instance_ref().get(); }

void ARController::awake() {
  // The controller that woke last is the current one; it replaces an earlier one.
  instance_ref() = this;
  // Category 1 is the frame colours (see Offers), so a swatch picked before any category is chosen
  // counts as a frame colour.
  colorCategory = 1;
  // A capture asks whichever controller is current (none: no configuration).
  set_configuration_source([]() -> std::optional<PictureConfiguration> {
    // Looked up at each capture instead of capturing this, so the stored function holds no pointer
    // to one particular controller.
    ARController* c = Instance();
    return c ? CurrentConfiguration(*c) : std::nullopt;
  });
}

// Each step that fails logs its reason and ends the start; the controller then goes on without a
// catalogue menu.
void ARController::start() {
  auto path = sv::data_path("menu.json");
  if (!path) {
    sv::log_error("ARController: " + path.error().message);
    return;
  }
  auto text = sv::read_file_text(*path);
  if (!text) {
    sv::log_error("ARController: cannot read the catalogue " + path->string() + ": " + text.error().message);
    return;
  }
  if (auto ok = LoadJson(*text); !ok) sv::log_error("ARController: " + ok.error().message);
}

sv::Result<void> ARController::LoadJson(std::string_view json) {
  auto root = sv::from_json_text<group>(json, "menu.json");
  if (!root) return root.error();
  // Reached only after the text has parsed, so a bad file leaves catalogues_ as it was. Each
  // catalogue has its own allocation: a reference to one stays valid when the vector grows.
  catalogues_.push_back(std::make_shared<group>(std::move(root.value())));
  CreateMenu(*catalogues_.back(), false);
  return {};
}

// ---- menu screens ----

void ARController::SetMenu(MenuState mState) {
  switch (mState) {
    case MenuState::MAIN:
      show(categoriesMenu, false);
      show(mainMenu, true);
      show(arMenu, false);
      show(blurPanel, false);
      show(galleryMenu, false);
      break;
    case MenuState::MENU:
      show(categoriesMenu, true);
      show(mainMenu, false);
      show(arMenu, false);
      show(blurPanel, false);
      show(galleryMenu, false);
      break;
    case MenuState::AR:
      show(categoriesMenu, false);
      show(mainMenu, false);
      show(arMenu, true);
      show(blurPanel, true);
      show(galleryMenu, false);
      break;
    // blurPanel is not touched here and stays as the previous screen left it: shown when coming
    // from AR, hidden when coming from MAIN or MENU.
    case MenuState::GALLERY:
      show(categoriesMenu, false);
      show(mainMenu, false);
      show(arMenu, false);
      show(galleryMenu, true);
      break;
    default:
      break;
  }
  // Recorded for every value, also for one that matched no case and switched no screen, as a
  // number passed through the int overload may do.
  menuState = mState;
}

void ARController::SetMenu(int i) { SetMenu(static_cast<MenuState>(i)); }

// ---- edit modes ----

void ARController::SetState(ARState state) {
  // Hidden for every mode; VIEW shows it again at the end.
  show(sharePanel, false);
  if (state != ARState::VIEW && stateToggleGroup) stateToggleGroup->node().set_active(true);
  if (state != ARState::MOVE) {
    // moveEnabled follows the mode here, but EnableMove and DisableMove can change it without a
    // change of mode.
    if (planeHit) planeHit->moveEnabled = false;
    show_all(positioningObjects, false);
  }
  if (state != ARState::SIZE) show_all(sizeObjects, false);

  // COLOR is handled apart and returns early, because the code after this block closes the colour
  // menu.
  if (state == ARState::COLOR) {
    // hasMenu remembers whether the colour menu is open, so the triggers fire only on a change:
    // entering COLOR twice in a row sends menuon once.
    if (!hasMenu) fire(menu, "menuon");
    show_all(colorObjects, true);
    hasMenu = true;
    set_toggle(moveToggle, false);
    set_toggle(colorToggle, true);
    set_toggle(sizeToggle, false);
    return;
  }

  // Any mode other than COLOR closes the menu, and sends menuoff only if it was open.
  if (hasMenu) fire(menu, "menuoff");
  hasMenu = false;
  show_all(colorObjects, false);
  switch (state) {
    case ARState::MOVE:
      if (planeHit) planeHit->moveEnabled = true;
      show_all(positioningObjects, true);
      set_toggle(moveToggle, true);
      set_toggle(colorToggle, false);
      set_toggle(sizeToggle, false);
      break;
    case ARState::SIZE:
      show_all(sizeObjects, true);
      set_toggle(moveToggle, false);
      set_toggle(colorToggle, false);
      set_toggle(sizeToggle, true);
      break;
    case ARState::VIEW:
      if (stateToggleGroup) stateToggleGroup->node().set_active(false);
      show(sharePanel, true);
      break;
    default:
      break;
  }
}

void ARController::SetStateMove() { SetState(ARState::MOVE); }
void ARController::Edit() { SetState(ARState::MOVE); }

// A toggle going off is ignored: the one that goes on brings the new mode, and reacting to both
// would switch twice. Unlike SetStateMove and Edit, this also clears planeHit's positioned flag.
void ARController::ToggleMove(bool isOn) {
  if (!isOn) return;
  SetState(ARState::MOVE);
  if (planeHit) planeHit->positioned = false;
}

void ARController::SetStateSize() {
  SetState(ARState::SIZE);
  // The opposite of ToggleMove, which clears the flag: going to sizing marks the model as
  // positioned.
  if (planeHit) planeHit->positioned = true;
}

void ARController::ToggleSize(bool isOn) {
  if (isOn) SetStateSize();
}

void ARController::SetStateColor() { SetState(ARState::COLOR); }

void ARController::ToggleColor(bool isOn) {
  if (isOn) SetState(ARState::COLOR);
}

void ARController::SetStateView() { SetState(ARState::VIEW); }
void ARController::Finish() { SetState(ARState::VIEW); }

void ARController::EnableMove() {
  if (planeHit) planeHit->moveEnabled = true;
}

void ARController::DisableMove() {
  if (planeHit) planeHit->moveEnabled = false;
}

// ---- size read-out and sliders ----

void ARController::SetSizeText(std::string text) {
  if (sizeText) sizeText->set_text(std::move(text));
}

// Tells the size modifiers how many metres the sliders can add to a model that measures width by
// height metres as it stands.
void ARController::SetSlider(float width, float height) {
  if (!item) {
    sv::log_warning("ARController: SetSlider without a selected item");
    return;
  }
  // Whole metres: the integer division truncates before the conversion (250 cm gives 2).
  const float maxWidthMetres = static_cast<float>(item->maxWidth / 100);
  const float maxHeightMetres = static_cast<float>(item->maxHeight / 100);
  for (auto& m : modifySizes) {
    if (!m) continue;
    // With maxWidth 250 and a model 0.8 m wide this is 2 - 0.8 = 1.2, not 1.7, because the limit
    // was cut to whole metres.
    m->width = maxWidthMetres - width;
    const float hm = maxHeightMetres - height;
    m->height = hm;
    // RaiseRaw sends this as fullHeightMetres. It is set inside the loop, so without a live entry
    // in modifySizes the value of the previous model remains.
    currentHeight = hm;
  }
}

// ---- event raisers ----

namespace {
// Holds a raw size to the range of the slider found under sliderNode, or to 0..1 when there is
// none. With a slider of 0..4, 6 becomes 4 and -1 becomes 0. NaN is refused first, since clamp
// would let it through: every comparison with it is false.
std::optional<float> checked_raw(float num, const sv::Ref<sv::Node>& sliderNode, const char* what) {
  if (std::isnan(num)) {
    sv::log_warning(std::string("ARController: a raw ") + what + " that is not a number is refused");
    return std::nullopt;
  }
  float lo = 0, hi = 1;
  if (sliderNode)
    if (auto* s = sliderNode->get_component_in_children<sv::ui::Slider>(true)) {
      // A slider may have its ends authored in reverse; std::clamp needs the lower bound first.
      lo = std::min(s->min_value(), s->max_value());
      hi = std::max(s->min_value(), s->max_value());
    }
  return std::clamp(num, lo, hi);
}
// Metres come from a checked raw size times a scale; only a value that is not a number (a
// scale never set right) is refused.
bool refuse_nan(float num, const char* what) {
  if (!std::isnan(num)) return false;
  sv::log_warning(std::string("ARController: a ") + what + " that is not a number is refused");
  return true;
}
}  // namespace

std::optional<float> ARController::RawWidth(float num) const { return checked_raw(num, widthSlider, "width"); }
std::optional<float> ARController::RawHeight(float num) const { return checked_raw(num, heightSlider, "height"); }

// The metre sizes are raised as they come and not stored; only the raw sizes are kept as picks.
void ARController::SetWidth(float num) {
  if (refuse_nan(num, "width")) return;
  OnWidthSet.raise(num);
}
void ARController::SetRAWWidth(float num) {
  auto raw = RawWidth(num);
  if (!raw) return;
  // Stored before the raise, so a listener that reads the controller finds the new size.
  rawWidth = *raw;
  RaiseRaw(OnRAWWidthSet, *raw);
}
void ARController::SetHeight(float num) {
  if (refuse_nan(num, "height")) return;
  OnHeightSet.raise(num);
}
void ARController::SetRAWHeight(float num) {
  auto raw = RawHeight(num);
  if (!raw) return;
  rawHeight = *raw;
  RaiseRaw(OnRAWHeightSet, *raw);
}

// Without an item both ranges are 0..0, so every centimetre value worked out from them is 0.
ItemLimits ARController::Limits() const {
  if (!item) return {};
  return {{item->minWidth, item->maxWidth}, {item->minHeight, item->maxHeight}};
}

// Raises a raw size event and afterwards runs the changes its listeners queued. If a queued change
// moves another slider, that raise nests inside the running queue: its own call to run returns at
// once and the outer loop picks up whatever it added.
void ARController::RaiseRaw(sv::Event<const SizeEvent&>& event, float raw) {
  // Limits and height are read once, so every listener of this raise gets the same values even if
  // one of them changes the controller.
  const SizeEvent e{raw, Limits(), currentHeight, &sizeChanges_};
  // Counts raises in progress: a listener that raises again takes it from 1 to 2, and the inner
  // raise ends at 1, so it does not start the queue.
  ++sizeRaises_;
  struct Raised {
    int& n;
    ~Raised() { --n; }
  };
  {
    // Lowers the count even when a listener throws; otherwise it would never return to 0 and no
    // later raise would run the queue.
    Raised r{sizeRaises_};
    event.raise(e);
  }
  // A raise from inside a listener leaves the queue to the outermost one, so a queued
  // change never runs in the middle of the handler that queued it.
  if (sizeRaises_ == 0) sizeChanges_.run();
}

namespace {

// The RAL key of a swatch: its node (or the nearest parent) is named after it ("RAL7016").
std::string swatch_key(sv::ui::Image& img) {
  // Climbs from the image to the root and takes the first match. With none, the image's own name
  // is returned; lacking the prefix, it is not checked against the product's colours in SetColor.
  for (sv::Node* n = &img.node(); n; n = n->parent())
    if (n->name().starts_with("RAL")) return n->name();
  return img.node().name();
}

// "fabrics/stripes_tex/Stripe_BlueWhite" -> "Stripe_BlueWhite".
std::string leaf_name(const std::string& name) {
  // A name without a slash comes back whole, and one that ends in a slash gives an empty string.
  auto slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

// Clears the stored values only. No event is raised, so listeners are not told, and colorCategory
// keeps its value.
void ARController::ForgetPicks() {
  rawWidth = rawHeight = 0;
  projectionCm = 0;
  frameColorKey.clear();
  innerColorKey.clear();
  fabricName.clear();
}

// Says whether the selected item lists the key for the category: 1 looks in frameColors, 2 in
// innerColors, and any other category is refused once an item is selected.
bool ARController::Offers(int category, const std::string& key) const {
  if (!item) return true;  // nothing selected: nothing to hold the swatch to
  const std::vector<std::string>* list =
      category == 1 ? &item->frameColors : category == 2 ? &item->innerColors : nullptr;
  if (!list) return false;
  // An entry "all" admits every key; an empty list admits none.
  for (const std::string& k : *list)
    if (k == "all" || k == key) return true;
  return false;
}

void ARController::SetColor(sv::ui::Image* img) {
  if (!img) return;
  // Only a colour the product offers: a swatch of another product's sheet paints nothing.
  if (const std::string key = swatch_key(*img); key.starts_with("RAL") && !Offers(colorCategory, key)) {
    sv::log_warning("ARController: " + key + " is not offered by " + (item ? item->name : std::string()));
    return;
  }
  // The key is kept before the colour is raised, so listeners can already read it. A category
  // other than 1 or 2 stores and raises nothing.
  if (colorCategory == 1) frameColorKey = swatch_key(*img);
  else if (colorCategory == 2) innerColorKey = swatch_key(*img);
  if (colorCategory == 1) OnFirstSet.raise(img->color);
  else if (colorCategory == 2) OnSecondSet.raise(img->color);
}

void ARController::SetTexture(std::shared_ptr<sv::Texture> tex) {
  // The name has to be taken first, because the raise moves tex away. A null texture clears the
  // name and is still raised.
  fabricName = tex ? leaf_name(tex->name) : std::string();
  OnThirdSet.raise(std::move(tex));
}

void ARController::SetTextureOfImage(sv::ui::Image* img) {
  if (!img) return;
  SetTexture(img->sprite ? img->sprite->texture : nullptr);
}

// Raised without being recorded: fabricName goes on naming the texture last passed to SetTexture.
void ARController::SetInnerTexture(sv::ui::Image* img) {
  if (!img) return;
  OnInnerTextureSet.raise(img->sprite ? img->sprite->texture : nullptr);
}

void ARController::UpClick() { OnUpClicked.raise(); }
void ARController::DownClick() { OnDownClicked.raise(); }
void ARController::InClick() { OnInClicked.raise(); }
void ARController::OutClick() { OnOutClicked.raise(); }

// ---- colour category ----

void ARController::SetColorCategory(int num) {
  // Stored before the refreshes, so anything they ask the controller gives the new category.
  colorCategory = num;
  // Copies: a refresh may rebuild interface parts, never these lists, but stay safe.
  auto groups = ralGroups;
  for (auto& g : groups)
    if (g) g->Refresh();
  auto selectors = ralSelectors;
  for (auto& s : selectors)
    if (s) s->Check();
  if (innerTextureGroup) innerTextureGroup->Refresh();
}

void ARController::CloseColors() { show_all(colorsToClose, false); }

// ---- model and tracking ----

void ARController::ShowResource() {
  // Materials are set before the model is shown; without a SpawnPoint that step is skipped and res
  // is shown as it is.
  if (SpawnPoint) bundle_workers().SetMaterials(*SpawnPoint);
  show(res, true);
}

void ARController::DeleteResource() {
  if (!SpawnPoint) return;
  // Goes from the last child to the first, as each destruction shortens the list and would shift
  // the later indexes.
  for (std::size_t i = SpawnPoint->child_count(); i-- > 0;) {
    // Destroying one child may take others with it. Of three children, if destroying index 2 also
    // removes index 1, the count is 1: index 1 is skipped and index 0 is still destroyed.
    if (i >= SpawnPoint->child_count()) continue;
    sv::destroy_immediate(*SpawnPoint->child(i));
  }
}

void ARController::PlaneFound() {
  // Read by StartTimer when its wait ends: a plane found in time keeps the help popup from
  // opening.
  hasPlane = true;
  show(helpPopup, false);
  show(finderUI, false);
}

void ARController::ResetTracking() {
  sv::log_info("Reset Tracking");
  show(finderUI, true);
  // Points from the point-cloud manager, planes from the plane manager: they may differ.
  sv::ArTracking* points = planeHit ? planeHit->pointCloudTracking() : sv::current_tracking();
  sv::ArTracking* planes = planeHit ? planeHit->tracking() : sv::current_tracking();
  if (points)
    for (const sv::ArPointCloud& cloud : points->point_clouds()) points->set_point_cloud_visible(cloud.id, true);
  if (planes)
    for (const sv::ArPlane& plane : planes->planes()) planes->set_plane_visible(plane.id, true);
  if (ARSession)
    if (auto* session = ARSession->get_component<sv::ArSession>()) session->reset();
  // Cleared as in ToggleMove, so the model no longer counts as positioned once tracking starts
  // over.
  if (planeHit) planeHit->positioned = false;
}

sv::Routine ARController::StartTimer() {
  co_await sv::wait_seconds(6);
  // Checked after the wait and not before it, so the popup opens only if no plane turned up during
  // those 6 game seconds.
  if (!hasPlane) show(helpPopup, true);
}

// Parents the model first and resets it afterwards, so that position zero is SpawnPoint's own
// origin. Without a SpawnPoint the model keeps its parent and is reset there; its scale is not
// changed in either case.
void ARController::PlaceModel(sv::Node& model) {
  if (SpawnPoint) model.set_parent(SpawnPoint.get(), false);
  model.transform().set_local_position(sv::Vec3(0));
  model.transform().set_local_rotation(sv::Quat(1, 0, 0, 0));
}

// Lists what the registry knows of the controller: authored fields, run-time state and the
// handlers that interface bindings call by name. The strings are what files and bindings refer to,
// so renaming one here cuts them off even though the code still compiles. SetMenu needs the cast
// because it is overloaded, and bindings use the version that takes a number.
void ARController::reflect(sv::TypeBuilder<ARController>& t) {
  t.field("ARSession", &ARController::ARSession)
      .field("SpawnPoint", &ARController::SpawnPoint)
      .field("planeHit", &ARController::planeHit)
      .field("positioningObjects", &ARController::positioningObjects)
      .field("sizeObjects", &ARController::sizeObjects)
      .field("colorObjects", &ARController::colorObjects)
      .field("moveToggle", &ARController::moveToggle)
      .field("sizeToggle", &ARController::sizeToggle)
      .field("colorToggle", &ARController::colorToggle)
      .field("stateToggleGroup", &ARController::stateToggleGroup)
      .field("menu", &ARController::menu)
      .field("helpPopup", &ARController::helpPopup)
      .field("sharePanel", &ARController::sharePanel)
      .field("sizeText", &ARController::sizeText)
      .field("categoriesMenu", &ARController::categoriesMenu)
      .field("mainMenu", &ARController::mainMenu)
      .field("arMenu", &ARController::arMenu)
      .field("blurPanel", &ARController::blurPanel)
      .field("galleryMenu", &ARController::galleryMenu)
      .field("finderUI", &ARController::finderUI)
      .field("categoriesParent", &ARController::categoriesParent)
      .field("categorieTitle", &ARController::categorieTitle)
      .field("KORVADIN_Prefab", &ARController::KORVADIN_Prefab)
      .field("rotateUIRight", &ARController::rotateUIRight)
      .field("rotateUILeft", &ARController::rotateUILeft)
      .field("widthSlider", &ARController::widthSlider)
      .field("heightSlider", &ARController::heightSlider)
      .field("minText", &ARController::minText)
      .field("maxWidthText", &ARController::maxWidthText)
      .field("maxHeightText", &ARController::maxHeightText)
      .field("minHeightText", &ARController::minHeightText)
      .field("modifySizes", &ARController::modifySizes)
      .field("textureMenuButton", &ARController::textureMenuButton)
      .field("innerColorMenuButton", &ARController::innerColorMenuButton)
      .field("colorsToClose", &ARController::colorsToClose)
      .field("ralGroups", &ARController::ralGroups)
      .field("ralSelectors", &ARController::ralSelectors)
      .field("innerTextureGroup", &ARController::innerTextureGroup)
      .field("openCloseControll", &ARController::openCloseControll)
      // Run-time state: shown in the dump, never read from files nor copied.
      .state("hasMenu", &ARController::hasMenu)
      .state("menuState", &ARController::menuState)
      .state("currentHeight", &ARController::currentHeight)
      .state("res", &ARController::res)
      .state("colorCategory", &ARController::colorCategory)
      .state("hasPlane", &ARController::hasPlane)
      .state("rawWidth", &ARController::rawWidth)
      .state("rawHeight", &ARController::rawHeight)
      .state("projectionCm", &ARController::projectionCm)
      .state("frameColorKey", &ARController::frameColorKey)
      .state("innerColorKey", &ARController::innerColorKey)
      .state("fabricName", &ARController::fabricName)
      .handler("SetMenu", static_cast<void (ARController::*)(int)>(&ARController::SetMenu))
      .handler("SetState", &ARController::SetState)
      .handler("SetStateMove", &ARController::SetStateMove)
      .handler("Edit", &ARController::Edit)
      .handler("ToggleMove", &ARController::ToggleMove)
      .handler("SetStateSize", &ARController::SetStateSize)
      .handler("ToggleSize", &ARController::ToggleSize)
      .handler("SetStateColor", &ARController::SetStateColor)
      .handler("ToggleColor", &ARController::ToggleColor)
      .handler("SetStateView", &ARController::SetStateView)
      .handler("Finish", &ARController::Finish)
      .handler("EnableMove", &ARController::EnableMove)
      .handler("DisableMove", &ARController::DisableMove)
      .handler("SetSizeText", &ARController::SetSizeText)
      .handler("SetWidth", &ARController::SetWidth)
      .handler("SetRAWWidth", &ARController::SetRAWWidth)
      .handler("SetHeight", &ARController::SetHeight)
      .handler("SetRAWHeight", &ARController::SetRAWHeight)
      .handler("SetColor", &ARController::SetColor)
      // A binding passes a swatch image; the texture it shows is raised.
      .handler("SetTexture", &ARController::SetTextureOfImage)
      .handler("SetInnerTexture", &ARController::SetInnerTexture)
      .handler("UpClick", &ARController::UpClick)
      .handler("DownClick", &ARController::DownClick)
      .handler("InClick", &ARController::InClick)
      .handler("OutClick", &ARController::OutClick)
      .handler("SetColorCategory", &ARController::SetColorCategory)
      .handler("CloseColors", &ARController::CloseColors)
      .handler("ShowResource", &ARController::ShowResource)
      .handler("DeleteResource", &ARController::DeleteResource)
      .handler("PlaneFound", &ARController::PlaneFound)
      .handler("ResetTracking", &ARController::ResetTracking)
      .handler("BackMenu", &ARController::BackMenu);
}

}  // namespace sv::app
