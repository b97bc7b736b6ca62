#include "app/bundles/register.h"

#include "app/bundles/AssetBundleMaterialSetter.h"
#include "app/bundles/AssetCacher.h"
#include "app/bundles/AssetLoader.h"
#include "app/bundles/model_components.h"
#include "engine/core/registry.h"

namespace sv::app {

void register_bundles_types() {
  // The spawn point's setter: Active comes with the screen, SetMaterials is called by code.
  sv::register_type<AssetBundleMaterialSetter>("AssetBundleMaterialSetter")
      .field("Active", &AssetBundleMaterialSetter::Active)
      .handler("SetMaterials", &AssetBundleMaterialSetter::SetMaterials);
  // One-shot workers, made by their factories; nothing of them is authored.
  sv::register_type<AssetCacher>("AssetCacher");
  sv::register_type<AssetLoader>("AssetLoader");
  sv::app::allow_model_components();
}

}  // namespace sv::app
