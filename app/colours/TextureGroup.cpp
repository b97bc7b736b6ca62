/*
 * Fills three kinds of picker row with picture swatches and wires each press to the ARController.
 * One row takes its pictures from a packaged folder when it starts; the other two take them from
 * the selected item and are emptied and rebuilt on Refresh. Every row goes through the same helper
 * for the picture and caption, then adds its own press action. Those actions look the controller
 * up again at press time, so a press without a controller does nothing.
 */
#include "app/colours/TextureGroup.h"

#include <algorithm>
#include <cctype>

#include "app/colours/swatches.h"
#include "app/catalogue/records.h"
#include "app/workspace/ARController.h"
#include "engine/assets/packaged_resources.h"
#include "engine/assets/packaged.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/require.h"
#include "engine/render/image.h"
#include "engine/ui/graphic.h"

namespace sv::app {
namespace {

// Null both when there is no controller and when nothing is selected, so callers need a single
// test.
const item* current_item() {
  ARController* c = ARController::Instance();
  return c ? c->GetItem() : nullptr;
}

// A swatch showing the packaged picture `picture` (null: an empty swatch).
sv::Node& picture_swatch(sv::Node& row, const sv::Node& prefab, const std::string& name,
                         std::shared_ptr<sv::Sprite> picture) {
  // The node is named after the last path component only, so "fabrics/stripes/Blue" gives a swatch
  // called "Blue".
  sv::Node& swatch = swatches::Add(row, prefab, swatches::LeafName(name));
  if (sv::ui::Image* image = swatches::PictureImage(swatch)) image->sprite = std::move(picture);
  // A caption, when the template has one, names the fabric ("Stripe Blue White").
  if (sv::ui::Text* caption = swatches::FirstText(swatch)) {
    std::string label;
    // Underscores become spaces and a capital starts a new word: "StripeBlue_White" reads "Stripe
    // Blue White". The test on label.back() stops the capital after an underscore from adding a
    // second space. Consecutive capitals are split too, so "XL" becomes "X L".
    for (char ch : swatches::LeafName(name)) {
      if (ch == '_') ch = ' ';
      else if (std::isupper(static_cast<unsigned char>(ch)) && !label.empty() && label.back() != ' ') label += ' ';
      label += ch;
    }
    caption->text = label;
  }
  return swatch;
}

}  // namespace

// ---- TextureGroup ----

void TextureGroup::reflect(sv::TypeBuilder<TextureGroup>& t) {
  t.field("groupName", &TextureGroup::groupName).field("prefab", &TextureGroup::prefab);
}

void TextureGroup::start() {
  const sv::Node& swatch_template = sv::require(prefab, "TextureGroup.prefab");
  auto files = sv::resources_in_folder(groupName, {".png", ".jpg", ".jpeg"});
  // A folder that cannot be listed is only logged; the row stays empty and the rest of the screen
  // carries on.
  if (!files) {
    sv::log_info("TextureGroup " + groupName + ": " + files.error().message);
    return;
  }
  for (const auto& file : *files) {
    // Resource names carry no extension, so "Blue.png" in "fabrics/stripes" is looked up as
    // "fabrics/stripes/Blue" and its full-size partner as "fabrics/stripes_tex/Blue".
    const std::string stem = file.stem().string();
    const std::string name = groupName + "/" + stem;
    sv::Node& swatch = picture_swatch(node(), swatch_template, name, FindPackagedSprite(name));
    const std::string full_size = groupName + "_tex/" + stem;
    // The name is captured by value because the press comes long after this loop has ended. The
    // full-size picture is looked up only then, so building the row does not ask for the large
    // textures.
    swatches::OnPress(swatch, this, [full_size] {
      // A missing full-size texture is a null texture: the fabric's picture is cleared.
      auto sprite = FindPackagedSprite(full_size);
      if (ARController* c = ARController::Instance()) c->SetTexture(sprite ? sprite->texture : nullptr);
    });
  }
}

// ---- textiltextureGroup ----

void textiltextureGroup::reflect(sv::TypeBuilder<textiltextureGroup>& t) {
  t.field("prefab", &textiltextureGroup::prefab)
      .field("allTexturesPanel", &textiltextureGroup::allTexturesPanel)
      .handler("Refresh", &textiltextureGroup::Refresh);
}

void textiltextureGroup::Create() {
  const item* it = current_item();
  if (!it) return;
  const bool all = std::find(it->textures.begin(), it->textures.end(), "all") != it->textures.end();
  // The list's container and the all-textures panel are switched in opposite directions, so one of
  // the two shows at a time. With no item selected, both keep their previous state.
  swatches::ShowGrandparent(node(), !all);
  if (allTexturesPanel) allTexturesPanel->set_active(all);
  const sv::Node& swatch_template = sv::require(prefab, "textiltextureGroup.prefab");
  for (const std::string& entry : it->textures) {
    sv::Node& swatch = picture_swatch(node(), swatch_template, entry, FindPackagedSprite(entry));
    // A weak reference: it reads as null once the swatch is destroyed, and until then the press
    // uses the picture the image holds at that moment.
    sv::Ref<sv::ui::Image> shown(swatches::PictureImage(swatch));
    // The picture's own texture is the fabric: per-item pictures are full size.
    swatches::OnPress(swatch, this, [shown] {
      if (ARController* c = ARController::Instance()) c->SetTextureOfImage(shown.get());
    });
  }
}

void textiltextureGroup::Refresh() {
  // Create only appends, so the old swatches have to go first or every refresh would add a second
  // set.
  swatches::Clear(node());
  Create();
}

// ---- InnerTextureGroup ----

void InnerTextureGroup::reflect(sv::TypeBuilder<InnerTextureGroup>& t) {
  t.field("prefab", &InnerTextureGroup::prefab).handler("Refresh", &InnerTextureGroup::Refresh);
}

void InnerTextureGroup::Create() {
  ARController* c = ARController::Instance();
  const item* it = c ? c->GetItem() : nullptr;
  if (!it) return;
  const int category = c->GetColorCategory();
  // Visibility is settled before the early return below, so the container is right even when no
  // swatches are built. A category other than 1 or 2 leaves it as it was, provided the item has
  // inner textures.
  if (!it->innerTexture || category == 1) swatches::ShowGrandparent(node(), false);
  else if (category == 2) swatches::ShowGrandparent(node(), true);
  if (category != 2 || it->innerColors.empty() || !it->innerTexture) return;
  const sv::Node& swatch_template = sv::require(prefab, "InnerTextureGroup.prefab");
  // The same innerColors list that holds RAL keys for the colour rows is read here as packaged
  // picture names.
  for (const std::string& entry : it->innerColors) {
    sv::Node& swatch = picture_swatch(node(), swatch_template, entry, FindPackagedSprite(entry));
    sv::Ref<sv::ui::Image> shown(swatches::PictureImage(swatch));
    swatches::OnPress(swatch, this, [shown] {
      if (ARController* ctl = ARController::Instance()) ctl->SetInnerTexture(shown.get());
    });
  }
}

void InnerTextureGroup::Refresh() {
  swatches::Clear(node());
  Create();
}

}  // namespace sv::app
