// One-shot worker: fetches a bundle (cache or service) and, unless downloadOnly, puts a copy
// of the named model at the top of the scene.
#pragma once
#include <functional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/result.h"

namespace sv::app {

class AssetLoader : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<AssetLoader>& t);
  using DownloadFinishedListener = std::function<void(sv::Node*)>;
  using ErrorListener = std::function<void(const sv::Error&)>;

  // Without an active scene there is nowhere to put the worker: errorListener is called at
  // once with that reason and the result is null.
  static AssetLoader* LoadAsset(const std::string& id, const std::string& url, const std::string& assetBundle,
                                const std::string& asset, bool downloadOnly,
                                DownloadFinishedListener downloadFinishedListener, ErrorListener errorListener);

  std::string mId;
  std::string mAssetDownloadPath;
  std::string mAssetBundleName;
  std::string mAssetName;
  bool downloadOnly = false;
  bool finished = false;
  DownloadFinishedListener mDownloadFinishedListener;
  ErrorListener mErrorListener;

  void start() override;
  void update() override;
};

}  // namespace sv::app
