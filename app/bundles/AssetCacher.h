// One-shot worker: is the current version of a bundle in the download cache?
#pragma once
#include <functional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/result.h"

namespace sv::app {

class AssetCacher : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<AssetCacher>& t);
  using DownloadFinishedListener = std::function<void(sv::Node*)>;
  using ErrorListener = std::function<void(const sv::Error&)>;

  // Creates a top-level node named `url` holding the worker; work starts with the component.
  // Without an active scene there is nowhere to put it: errorListener is called at once with
  // that reason and the result is null.
  static AssetCacher* CheckCache(const std::string& id, const std::string& url, const std::string& assetBundle,
                                 const std::string& asset, DownloadFinishedListener downloadFinishedListener,
                                 ErrorListener errorListener);

  std::string mId;
  std::string mAssetDownloadPath;
  std::string mAssetBundleName;
  std::string mAssetName;
  bool finished = false;
  DownloadFinishedListener mDownloadFinishedListener;
  ErrorListener mErrorListener;

  void start() override;
  void update() override;
};

}  // namespace sv::app
