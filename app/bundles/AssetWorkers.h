// The app's bundle workers behind the BundleWorkers seam: AssetCacher, AssetLoader and the
// spawn point's AssetBundleMaterialSetter.
#pragma once
#include "app/bundles/BundleWorkers.h"

namespace sv::app {

class AssetWorkers final : public BundleWorkers {
 public:
  void CheckCache(const std::string& id, const std::string& url, const std::string& assetBundle,
                  const std::string& asset, DownloadFinishedListener downloadFinishedListener,
                  ErrorListener errorListener) override;
  void LoadAsset(const std::string& id, const std::string& url, const std::string& assetBundle,
                 const std::string& asset, bool downloadOnly, DownloadFinishedListener downloadFinishedListener,
                 ErrorListener errorListener) override;
  void SetMaterials(sv::Node& spawn) override;
};

// Makes AssetWorkers the installed bundle workers (register_bundles_types does).
void install_asset_workers();

}  // namespace sv::app
