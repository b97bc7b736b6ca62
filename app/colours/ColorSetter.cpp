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
  t.field("firstColor", &ColorSetter::firstColor)
      .field("secondColor", &ColorSetter::secondColor)
      .field("thirdColor", &ColorSetter::thirdColor)
      .field("firstMaterial", &ColorSetter::firstMaterial)
      .field("secondMaterial", &ColorSetter::secondMaterial)
      .field("thirdMaterial", &ColorSetter::thirdMaterial);
}

void ColorSetter::start() {
  ARController* c = ARController::Instance();
  if (!c) return;
  c->OnFirstSet.add(this, &ColorSetter::Instance_OnFirstSet);
  c->OnSecondSet.add(this, &ColorSetter::Instance_OnSecondSet);
  c->OnThirdSet.add(this, &ColorSetter::Instance_OnThirdSet);
  subscribed_ = true;
}

void ColorSetter::on_destroy() {
  if (!subscribed_) return;
  subscribed_ = false;
  ARController* c = ARController::Instance();
  if (!c) return;
  c->OnFirstSet.remove(this, &ColorSetter::Instance_OnFirstSet);
  c->OnSecondSet.remove(this, &ColorSetter::Instance_OnSecondSet);
  c->OnThirdSet.remove(this, &ColorSetter::Instance_OnThirdSet);
}

void ColorSetter::Instance_OnFirstSet(sv::Color color) {
  color.a = kPickAlpha;
  sv::log_info("First color: " + sv::to_string(color));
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

void TextureSetter::reflect(sv::TypeBuilder<TextureSetter>& t) { t.field("thirdMaterial", &TextureSetter::thirdMaterial); }

void TextureSetter::start() {
  ARController* c = ARController::Instance();
  if (!c) return;
  c->OnInnerTextureSet.add(this, &TextureSetter::Instance_OnInnerTextureSet);
  subscribed_ = true;
}

void TextureSetter::on_destroy() {
  if (!subscribed_) return;
  subscribed_ = false;
  if (ARController* c = ARController::Instance())
    c->OnInnerTextureSet.remove(this, &TextureSetter::Instance_OnInnerTextureSet);
}

void TextureSetter::Instance_OnInnerTextureSet(std::shared_ptr<sv::Texture> tex) { put_texture(thirdMaterial, tex); }

}  // namespace sv::app
