/*
 * Turns the controller's colour and texture events into property writes on a model's materials.
 * Each component checks its binding lists in start and then subscribes its handlers; a handler
 * hands the pick to paint or put_texture, which walk one list and write one property per binding.
 * ColorSetter also keeps the last frame and inner colours it was sent, while textures are passed
 * on without being stored here. on_destroy ends the subscriptions made in start.
 */
#include "app/colours/ColorSetter.h"

#include "app/workspace/ARController.h"
#include "engine/core/color_text.h"
#include "engine/core/log.h"
#include "engine/render/material.h"
#include "engine/render/image.h"

namespace sv::app {
namespace {

// The alpha every picked colour reaches the model with, whatever the swatch showed; an
// opaque material still draws opaque, only a transparent one blends with it.
constexpr float kPickAlpha = 0.75f;

// A RAL colour is a display colour; materials hold linear light.
void paint(const std::vector<ColorMaterial>& bindings, sv::Color c) {
  const sv::Color linear = sv::display_to_linear(c);
  // A binding without a material is skipped, here as in put_texture, so one gap in the list does
  // not keep the other materials from getting the pick.
  for (const ColorMaterial& b : bindings)
    if (b.material) b.material->set_color(b.parameter, linear);
}

void put_texture(const std::vector<ColorMaterial>& bindings, const std::shared_ptr<sv::Texture>& tex) {
  for (const ColorMaterial& b : bindings)
    if (b.material) b.material->set_texture(b.parameter, tex);
}

}  // namespace

void ColorMaterial::reflect(sv::Fields<ColorMaterial>& f) {
  f.field("material", &ColorMaterial::material).field("parameter", &ColorMaterial::parameter);
}

// ---- ColorSetter ----

void ColorSetter::reflect(sv::TypeBuilder<ColorSetter>& t) {
  // The quoted names are the keys a model's authored fields are read by, so renaming one here
  // would lose the values that existing models set.
  t.field("firstColor", &ColorSetter::firstColor, "the model's own frame colour [r, g, b, a] (optional); each frame pick overwrites it")
      .field("secondColor", &ColorSetter::secondColor, "the model's own inner colour [r, g, b, a] (optional); each inner pick overwrites it")
      .field("thirdColor", &ColorSetter::thirdColor, "a third colour [r, g, b, a] the model may give (optional)")
      .field("firstMaterial", &ColorSetter::firstMaterial,
             "materials a frame RAL colour paints, each with the property it sets (_Color); svmodel: frame=[...]")
      .field("secondMaterial", &ColorSetter::secondMaterial,
             "materials an inner RAL colour paints (_Color); svmodel: inner=[...]")
      .field("thirdMaterial", &ColorSetter::thirdMaterial,
             "materials a fabric pick textures (_MainTex); svmodel: fabric=[...]");
}

void ColorSetter::start() {
  // A model whose setter names nothing it can paint loads fine and ignores every pick: say so.
  if (firstMaterial.empty() && secondMaterial.empty() && thirdMaterial.empty()) {
    sv::log_warning("ColorSetter on \"" + node().path() +
                    "\": no firstMaterial, secondMaterial or thirdMaterial: it paints nothing");
  } else {
    // Turns true at the first entry that has a material. With one empty and one filled entry only
    // the empty one is warned about; with two empty ones both are, and the summary warning
    // follows.
    bool any = false;
    for (auto [list, field] : {std::pair{&firstMaterial, "firstMaterial"}, std::pair{&secondMaterial, "secondMaterial"},
                               std::pair{&thirdMaterial, "thirdMaterial"}})
      for (std::size_t i = 0; i < list->size(); ++i) {
        if ((*list)[i].material) any = true;
        else sv::log_warning("ColorSetter on \"" + node().path() + "\": " + field + "[" + std::to_string(i) + "] names no material");
      }
    if (!any)
      sv::log_warning("ColorSetter on \"" + node().path() +
                      "\": firstMaterial, secondMaterial and thirdMaterial name no material: colour and fabric picks change nothing");
  }
  // Subscribes even after a warning, because product controllers may fill thirdMaterial at run
  // time and the handlers read the lists afresh at each pick.
  subs_.Controller(this, &ARController::OnFirstSet, &ColorSetter::Instance_OnFirstSet);
  subs_.Controller(this, &ARController::OnSecondSet, &ColorSetter::Instance_OnSecondSet);
  subs_.Controller(this, &ARController::OnThirdSet, &ColorSetter::Instance_OnThirdSet);
}

void ColorSetter::on_destroy() {
  subs_.RemoveAll();
}

void ColorSetter::Instance_OnFirstSet(sv::Color color) {
  // Alpha is replaced first so that the log, the stored colour and the materials agree: a pick of
  // (1, 0, 0, 1) is kept as (1, 0, 0, 0.75).
  color.a = kPickAlpha;
  sv::log_info("First color: " + sv::to_string(color));
  // Stores the display colour, not the linear one paint derives from it, so painting with
  // firstColor again would not convert twice.
  firstColor = color;
  paint(firstMaterial, color);
}

void ColorSetter::Instance_OnSecondSet(sv::Color color) {
  color.a = kPickAlpha;
  sv::log_info("Second color: " + sv::to_string(color));
  secondColor = color;
  paint(secondMaterial, color);
}

void ColorSetter::Instance_OnThirdSet(std::shared_ptr<sv::Texture> tex) {
  sv::log_info("--> Instance_OnThirdSet");
  put_texture(thirdMaterial, tex);
}

// ---- TextureSetter ----

void TextureSetter::reflect(sv::TypeBuilder<TextureSetter>& t) {
  t.field("thirdMaterial", &TextureSetter::thirdMaterial,
          "materials an inner texture pick textures (_MainTex); svmodel: texture_setter(inner=[...])");
}

void TextureSetter::start() {
  if (thirdMaterial.empty())
    sv::log_warning("TextureSetter on \"" + node().name() + "\": no thirdMaterial: it paints nothing");
  // A separate event from ColorSetter's slot 3, so a fabric pick does not reach this list although
  // both are called thirdMaterial.
  subs_.Controller(this, &ARController::OnInnerTextureSet, &TextureSetter::Instance_OnInnerTextureSet);
}

void TextureSetter::on_destroy() {
  subs_.RemoveAll();
}

void TextureSetter::Instance_OnInnerTextureSet(std::shared_ptr<sv::Texture> tex) { put_texture(thirdMaterial, tex); }

}  // namespace sv::app
