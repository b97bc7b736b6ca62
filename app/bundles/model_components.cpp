// The component types a product model bundle may carry. A model from the modelling tool
// brings its product, sizing, animation and colour components; everything else the app
// registers (start-up, screens, widgets, capture) stays out of bundles, whatever a file names.
#include "app/bundles/model_components.h"

#include <string_view>

#include "engine/assets/bundle.h"

namespace sv::app {

namespace {
constexpr std::string_view kModelComponents[] = {
      // products: shutters and blinds, awnings and pergolas
      "Zsaluzia", "Garazskapu", "Savrolo", "BoundingTest", "Szalagfuggony", "BasicNew", "FullCasetteController",
      "CaldoreviaController", "ZsaluziaController",
      // sizing
      "SetSize", "SetSizeBasic", "SetWidth", "SetHeight", "OffsetHeight", "Basic", "travenox", "TravenoxControll",
      "Roletta", "Tervalinde", "Test", "ClothDeform", "SimpleSizedProduct", "DisableBounding",
      // animation
      "OpenCloseAnimController", "BlendLogicController", "BlendHelper", "BlendLimiters", "TextilAnimation",
      // colours and textures
      "ColorSetter", "TextureSetter",
      // small behaviours: a part shown in the catalogue's picture that shrinks away in the app
      "DeactivateAfterTime"};
}  // namespace

std::span<const std::string_view> model_component_types() { return kModelComponents; }

void allow_model_components() {
  for (std::string_view type : kModelComponents) allow_in_model_bundles(type);
}

}  // namespace sv::app
