/*
 * Fills a catalogue button's title and picture, and turns a tap into a call on the controller. The
 * browser sets a group or an item beforehand, and Click() passes on whichever is there.
 */
#include "app/workspace/categorie.h"

#include "app/workspace/ARController.h"
#include "engine/core/registry.h"
#include "engine/core/require.h"
#include "engine/render/image.h"
#include "engine/ui/graphic.h"

namespace sv::app {

void categorie::SetTitle(std::string text) {
  sv::require(title, "categorie.title").set_text(std::move(text));
}

void categorie::SetImage(std::shared_ptr<sv::Sprite> image) {
  sv::require(img, "categorie.img").set_sprite(std::move(image));
}

void categorie::SetGroup(group* gr) { mGroup = gr; }
void categorie::SetItem(item* it) { mItem = it; }

// Builds a fresh record on each call, so the caller owns it and the catalogue tree is untouched.
item categorie::BuiltInProduct() {
  item it;
  it.assetBundleName = "KORVADIN_INAPP";
  it.assetName = "Vandrel";
  it.textures = {"0108_Vusk_a", "0108_Vusk_b", "4949_RAL", "9006_RAL_B"};
  it.frameColors = {"RAL3002", "RAL3003", "RAL3004", "RAL3005", "RAL3007", "RAL6002", "RAL6004", "RAL6005",
                    "RAL6009", "RAL6011", "RAL7035", "RAL7038", "RAL7039", "RAL7040", "RAL7047"};
  it.width = true;
  it.height = true;
  it.minWidth = 50;
  it.maxWidth = 250;
  it.minHeight = 50;
  it.maxHeight = 150;
  it.alignment = "vertical";
  return it;
}

void categorie::Click() {
  ARController* c = ARController::Instance();
  if (!c) return;
  if (mItem) {
    // This bundle name marks the built-in product: its catalogue entry only triggers the choice,
    // and the fixed record is what gets selected.
    if (mItem->assetBundleName == "KORVADIN_INAPP") {
      c->ItemClicked(BuiltInProduct());
      return;
    }
    c->ItemClicked(*mItem);
  }
  // With neither pointer set, a tap does nothing.
  if (mGroup) c->GroupClicked(*mGroup);
}

void categorie::reflect(sv::TypeBuilder<categorie>& t) {
  t.field("title", &categorie::title)
      .field("img", &categorie::img)
      .handler("SetTitle", &categorie::SetTitle)
      .handler("Click", &categorie::Click);
}

}  // namespace sv::app
