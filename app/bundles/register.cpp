#include "app/bundles/register.h"

#include "app/bundles/AssetBundleMaterialSetter.h"
#include "app/bundles/AssetCacher.h"
#include "app/bundles/AssetLoader.h"
#include "app/bundles/AssetWorkers.h"
#include "app/bundles/model_components.h"
#include "engine/core/registry.h"

namespace sv::app {

void register_bundles_types() {
  // The spawn point's setter: Active comes with the screen, SetMaterials is called by code.
  sv::register_component<AssetBundleMaterialSetter>("AssetBundleMaterialSetter");
  // One-shot workers, made by their factories; nothing of them is authored.
  sv::register_component<AssetCacher>("AssetCacher");
  sv::register_component<AssetLoader>("AssetLoader");
  sv::app::allow_model_components();
  // The start-up sync, the catalogue menu and the controller reach them through the seam.
  install_asset_workers();
}

}  // namespace sv::app
