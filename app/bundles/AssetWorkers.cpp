/*
 * Forwards the calls of the BundleWorkers interface to the concrete worker components and the
 * spawn node's material setter. It keeps no state of its own: each request lives in the component
 * that the factory creates.
 */
#include "app/bundles/AssetWorkers.h"

#include <utility>

#include "app/bundles/AssetBundleMaterialSetter.h"
#include "app/bundles/AssetCacher.h"
#include "app/bundles/AssetLoader.h"
#include "engine/core/node.h"

namespace sv::app {

void AssetWorkers::CheckCache(const std::string& id, const std::string& url, const std::string& assetBundle,
                              const std::string& asset, DownloadFinishedListener downloadFinishedListener,
                              ErrorListener errorListener) {
  // The returned pointer is dropped on purpose: the worker destroys its own node when finished,
  // and failures arrive through errorListener.
  AssetCacher::CheckCache(id, url, assetBundle, asset, std::move(downloadFinishedListener), std::move(errorListener));
}

void AssetWorkers::LoadAsset(const std::string& id, const std::string& url, const std::string& assetBundle,
                             const std::string& asset, bool downloadOnly,
                             DownloadFinishedListener downloadFinishedListener, ErrorListener errorListener) {
  AssetLoader::LoadAsset(id, url, assetBundle, asset, downloadOnly, std::move(downloadFinishedListener),
                         std::move(errorListener));
}

void AssetWorkers::SetMaterials(sv::Node& spawn) {
  if (auto* setter = spawn.get_component<AssetBundleMaterialSetter>()) setter->SetMaterials();
}

void install_asset_workers() {
  // A function-level static outlives the callers of set_bundle_workers, which does not take
  // ownership; repeated calls install the same object.
  static AssetWorkers workers;
  set_bundle_workers(&workers);
}

}  // namespace sv::app
