// ColorSetter and TextureSetter: the components a product model carries so that the colour
// and texture picks reach its materials. They subscribe to the controller's colour events
// when they start and unsubscribe when destroyed, so only the model in the workspace is
// painted; the materials they name are the model's own per-instance copies.
//
// What a product model author sets (node extras of the model's root, names from Blender):
//
//   {"type": "ColorSetter", "fields": {
//      "firstMaterial":  [{"material": {"material": "Frame"},  "parameter": "_Color"}],   // frame RAL
//      "secondMaterial": [{"material": {"material": "Inner"},  "parameter": "_Color"}],   // inner RAL
//      "thirdMaterial":  [{"material": {"material": "Fabric"}, "parameter": "_MainTex"}]  // fabric
//   }}
//   {"type": "TextureSetter", "fields": {
//      "thirdMaterial":  [{"material": {"material": "InnerWood"}, "parameter": "_MainTex"}]}}
//
// firstColor / secondColor / thirdColor may be given as the model's own colours (four
// floats); slots 1 and 2 overwrite theirs with each pick. A list may be empty: that slot's
// picks are then ignored. Colour slots set a colour property, the fabric and inner texture
// slots a texture property.
#pragma once
#include "app/workspace/ProductSubscriptions.h"
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/field.h"
#include "engine/core/math.h"
#include "engine/core/registry.h"
#include "engine/render/fwd.h"

namespace sv::app {

// One material binding: the model's material and the property a pick sets on it.
struct ColorMaterial {
  std::shared_ptr<sv::Material> material;
  std::string parameter;
  static void reflect(sv::Fields<ColorMaterial>& f);
};

class ColorSetter : public sv::Component {
 public:
  // Authored.
  sv::Color firstColor, secondColor, thirdColor;
  std::vector<ColorMaterial> firstMaterial;   // painted by slot 1 (frame)
  std::vector<ColorMaterial> secondMaterial;  // painted by slot 2 (inner)
  // Receive the slot 3 texture; product controllers may replace entry 0's material and
  // append entries at run time so the texture reaches their live material instances.
  std::vector<ColorMaterial> thirdMaterial;

  static void reflect(sv::TypeBuilder<ColorSetter>& t);

  void start() override;
  void on_destroy() override;

  // The colour with alpha 0.75, logged, stored, and set on every binding in list order.
  void Instance_OnFirstSet(sv::Color color);
  void Instance_OnSecondSet(sv::Color color);
  // The texture on every slot-3 binding (a null texture clears the property's picture).
  void Instance_OnThirdSet(std::shared_ptr<sv::Texture> tex);

  sv::Color GetFirstColor() const { return firstColor; }
  sv::Color GetSecondColor() const { return secondColor; }
  sv::Color GetThirdColor() const { return thirdColor; }

 private:
  ProductSubscriptions subs_;
};

class TextureSetter : public sv::Component {
 public:
  std::vector<ColorMaterial> thirdMaterial;  // authored: receive the inner texture

  static void reflect(sv::TypeBuilder<TextureSetter>& t);

  void start() override;
  void on_destroy() override;
  void Instance_OnInnerTextureSet(std::shared_ptr<sv::Texture> tex);

 private:
  ProductSubscriptions subs_;
};

}  // namespace sv::app
