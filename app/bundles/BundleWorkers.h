// The bundle workers as the start-up sync, the catalogue menu and the controller see them:
// check the cache for a bundle, fetch it (and put a copy of a model in the scene), re-bind a
// placed model's materials. Callers go through bundle_workers() and never name the worker
// classes, so their folders need no header of this one. register_bundles_types() installs
// the app's workers (AssetCacher, AssetLoader, AssetBundleMaterialSetter); a test installs
// its own double with set_bundle_workers.
#pragma once
#include <functional>
#include <string>

#include "engine/core/fwd.h"
#include "engine/core/result.h"

namespace sv::app {

class BundleWorkers {
 public:
  using DownloadFinishedListener = std::function<void(sv::Node*)>;
  using ErrorListener = std::function<void(const sv::Error&)>;

  virtual ~BundleWorkers() = default;
  // Exactly one of the listeners is called later (in a frame), or errorListener at once when
  // there is nowhere to do the work. downloadFinishedListener gets null: nothing is placed.
  virtual void CheckCache(const std::string& id, const std::string& url, const std::string& assetBundle,
                          const std::string& asset, DownloadFinishedListener downloadFinishedListener,
                          ErrorListener errorListener) = 0;
  // As CheckCache; unless downloadOnly, the listener gets the placed copy of `asset`.
  virtual void LoadAsset(const std::string& id, const std::string& url, const std::string& assetBundle,
                         const std::string& asset, bool downloadOnly, DownloadFinishedListener downloadFinishedListener,
                         ErrorListener errorListener) = 0;
  // Re-binds the materials of the models below `spawn` (its AssetBundleMaterialSetter).
  virtual void SetMaterials(sv::Node& spawn) = 0;
};

// The installed workers; until some are installed, requests fail through their error
// listener with "no bundle workers" and SetMaterials does nothing.
BundleWorkers& bundle_workers();
// Installs `workers` (not owned; they must outlive their use); null puts the stand-in back.
void set_bundle_workers(BundleWorkers* workers);

}  // namespace sv::app
