#include "app/workspace/register.h"

#include "app/workspace/ARController.h"
#include "app/workspace/Menu.h"
#include "app/workspace/ModifySize.h"
#include "app/workspace/PlaneHit.h"
#include "app/workspace/RotateObject.h"
#include "app/workspace/SimpleSizedProduct.h"
#include "app/workspace/categorie.h"
#include "engine/anim/animator.h"
#include "engine/ar/session.h"
#include "engine/core/registry.h"
#include "engine/render/register.h"
#include "engine/ui/ui.h"

namespace sv::app {

namespace {

void register_controller() {
  sv::register_type<ARController>("ARController")
      .field("ARSession", &ARController::ARSession)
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
      .field("modifySizes", &ARController::modifySizes)
      .field("textureMenuButton", &ARController::textureMenuButton)
      .field("innerColorMenuButton", &ARController::innerColorMenuButton)
      .field("colorsToClose", &ARController::colorsToClose)
      .field("ralGroups", &ARController::ralGroups)
      .field("ralSelectors", &ARController::ralSelectors)
      .field("innerTextureGroup", &ARController::innerTextureGroup)
      .field("openCloseControll", &ARController::openCloseControll)
      // Run-time state, listed so that a dump shows it.
      .field("hasMenu", &ARController::hasMenu)
      .field("menuState", &ARController::menuState)
      .field("currentHeight", &ARController::currentHeight)
      .field("res", &ARController::res)
      .field("colorCategory", &ARController::colorCategory)
      .field("hasPlane", &ARController::hasPlane)
      .state("rawWidth", &ARController::rawWidth)
      .state("rawHeight", &ARController::rawHeight)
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

void register_menu() {
  sv::register_type<categorie>("categorie")
      .field("title", &categorie::title)
      .field("img", &categorie::img)
      .handler("SetTitle", &categorie::SetTitle)
      .handler("Click", &categorie::Click);
  sv::register_type<Menu>("Menu").field("animator", &Menu::animator).handler("Toggle", &Menu::Toggle);
}

void register_sizing() {
  sv::register_type<ModifySize>("ModifySize")
      .field("width", &ModifySize::width)
      .field("height", &ModifySize::height)
      .handler("SetWidth", &ModifySize::SetWidth)
      .handler("SetHeight", static_cast<void (ModifySize::*)(float)>(&ModifySize::SetHeight));
  sv::register_type<SimpleSizedProduct>("SimpleSizedProduct")
      .field("target", &SimpleSizedProduct::target)
      .handler("SetWidth", &SimpleSizedProduct::SetWidth)
      .handler("SetHeight", &SimpleSizedProduct::SetHeight)
      .handler("SetRAWWidth", &SimpleSizedProduct::SetRAWWidth)
      .handler("SetRAWHeight", &SimpleSizedProduct::SetRAWHeight);
}

}  // namespace

void register_workspace_types() {
  static bool done = false;
  if (done) return;
  done = true;
  sv::register_core_types();
  sv::register_render_types();
  sv::register_anim_types();
  sv::register_ui_types();
  sv::register_ar_types();
  register_controller();
  register_menu();
  register_sizing();
  register_panel_types();
}

}  // namespace sv::app
