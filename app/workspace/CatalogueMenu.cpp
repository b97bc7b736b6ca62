// The catalogue browser's operations of ARController: one level of the tree at a time as a
// grid of "Categorie" buttons (items first, then sub-groups), navigation with parentGroup
// back links, and the selection of a product.
#include <string>

#include "app/bundles/BundleWorkers.h"
#include "app/catalogue/Config.h"
#include "app/workspace/ARController.h"
#include "app/workspace/ModifySize.h"
#include "app/workspace/categorie.h"
#include "engine/assets/packaged_resources.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/require.h"
#include "engine/ui/layout.h"
#include "engine/core/scene.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"

namespace sv::app {

namespace {

constexpr const char* kBuiltInBundle = "KORVADIN_INAPP";

void show(const sv::Ref<sv::Node>& n, bool on) {
  if (n) n->set_active(on);
}

void set_text(const sv::Ref<sv::ui::Text>& t, std::string s) {
  if (t) t->set_text(std::move(s));
}

// A newly picked model starts at its own start size, raw 0 (the bottom of the slider): the
// handle goes there too, quietly, since the size events would still reach the model being
// replaced; the adapter's remembered height follows the handle.
void put_size_handle_at_start(const sv::Ref<sv::Node>& holder) {
  if (!holder) return;
  auto* slider = holder->get_component_in_children<sv::ui::Slider>(true);
  if (!slider) return;
  slider->set_value_without_notify(0);
  for (ModifySize* m : holder->get_components_in_children<ModifySize>(true)) m->StartAt(slider->value());
}

}  // namespace

void ARController::CreateMenu(group& g, bool enableAfter) {
  if (actualGroup) g.parentGroup = actualGroup;
  actualGroup = &g;
  show(categoriesMenu, false);
  set_text(categorieTitle, g.name);

  if (categoriesParent)
    for (std::size_t i = categoriesParent->child_count(); i-- > 0;)
      if (i < categoriesParent->child_count()) sv::destroy_immediate(*categoriesParent->child(i));

  sv::Node* button_template = FindPackagedTemplate("Categorie");
  if (!button_template) sv::log_error("ARController: the menu button template \"Categorie\" is missing");
  std::shared_ptr<group> tree = catalogues_.empty() ? nullptr : catalogues_.back();
  auto make_button = [&]() -> categorie* {
    if (!button_template) return nullptr;
    sv::Node& b = sv::instantiate(*button_template, categoriesParent.get());
    categorie* c = b.get_component<categorie>();
    if (!c) {
      sv::log_error("ARController: the template \"Categorie\" has no categorie component");
      return nullptr;
    }
    c->catalogue = tree;
    return c;
  };
  for (sv::app::item& p : g.items)
    if (categorie* c = make_button()) {
      c->SetTitle(p.name);
      c->SetItem(&p);
      c->SetImage(FindPackagedSprite(p.imgName));
    }
  for (group& q : g.groups)
    if (categorie* c = make_button()) {
      c->SetTitle(q.name);
      c->SetGroup(&q);
      c->SetImage(FindPackagedSprite(q.imgName));
    }

  if (categoriesParent) sv::ui::mark_layout_dirty(*categoriesParent);  // the new buttons
  if (enableAfter) show(categoriesMenu, true);
}

void ARController::GroupClicked(group& gr) { CreateMenu(gr, true); }

void ARController::BackMenu() {
  // The colour and fabric sheets belong to the product being left.
  CloseColors();
  if (menuState == MenuState::MENU && actualGroup && actualGroup->parentGroup) {
    group* p = actualGroup->parentGroup;
    // The grandparent first, so that CreateMenu keeps p's own parent link.
    actualGroup = p->parentGroup;
    CreateMenu(*p, true);
    return;
  }
  SetMenu(static_cast<int>(menuState) - 1);
}

void ARController::ItemClicked(const sv::app::item& it) {
  if (it.assetName.empty()) return;
  // A copy first: `it` may be the item being replaced.
  auto selected = std::make_shared<sv::app::item>(it);
  item = selected;
  ForgetPicks();
  // A sheet left open shows the last product's choices: closed, and the pickers rebuilt for
  // this one (frame colours first, as a new product starts).
  CloseColors();
  SetColorCategory(1);
  const sv::app::item& s = *selected;
  show(heightSlider, s.height);
  show(widthSlider, s.width);
  put_size_handle_at_start(widthSlider);
  put_size_handle_at_start(heightSlider);
  SetMenu(MenuState::AR);
  set_text(minText, std::to_string(s.minWidth) + " cm");
  set_text(maxHeightText, s.height ? std::to_string(s.maxHeight) + " cm" : std::string());
  set_text(minHeightText, s.height ? std::to_string(s.minHeight) + " cm" : std::string());
  set_text(maxWidthText, s.width ? std::to_string(s.maxWidth) + " cm" : std::string());
  CreateResource(s);
  sv::start_routine(*this, StartTimer());
  show(finderUI, true);
}

void ARController::CreateResource(const sv::app::item& it) {
  if (it.assetBundleName == kBuiltInBundle) {
    sv::Node& model = sv::instantiate(sv::require(KORVADIN_Prefab, "ARController.KORVADIN_Prefab"), SpawnPoint.get());
    SetMenu(MenuState::AR);
    res = &model;
    PlaceModel(model);
  } else if (auto folder = Config::FolderUrl(it.directory); !folder) {
    sv::log_error(folder.error().message);
    sv::log_info("Asset loading error");
  } else {
    sv::Ref<ARController> self(this);
    bundle_workers().LoadAsset(
        it.assetName, *folder, it.assetBundleName, it.assetName, false,
        [self](sv::Node* go) {
          if (!self) return;
          self->SetMenu(MenuState::AR);
          self->res = go;
          if (go) self->PlaceModel(*go);
        },
        [](const sv::Error&) { sv::log_info("Asset loading error"); });
  }
  show(textureMenuButton, !it.textures.empty());
  show(innerColorMenuButton, !it.innerColors.empty());
}

}  // namespace sv::app
