#include "tests/catalogue/fake_bundles.h"

#include <algorithm>

#include "app/bundles/AssetCacher.h"
#include "app/bundles/AssetLoader.h"
#include "engine/core/scene.h"

namespace sv::app {

namespace cattest {
FakeBundles& fake_bundles() {
  static FakeBundles f;
  return f;
}
}  // namespace cattest

using cattest::fake_bundles;

namespace {
void born() {
  auto& f = fake_bundles();
  f.maxLive = std::max(f.maxLive, ++f.live);
}
}  // namespace

AssetCacher* AssetCacher::CheckCache(const std::string& id, const std::string& url, const std::string& assetBundle,
                                     const std::string& asset, DownloadFinishedListener downloadFinishedListener,
                                     ErrorListener errorListener) {
  fake_bundles().calls.push_back("check " + url + "|" + assetBundle + "|" + asset + "|" + id);
  born();
  AssetCacher& c = sv::Scene::active()->create_node(url).add_component<AssetCacher>();
  c.mId = id;
  c.mAssetDownloadPath = url;
  c.mAssetBundleName = assetBundle;
  c.mAssetName = asset;
  c.mDownloadFinishedListener = std::move(downloadFinishedListener);
  c.mErrorListener = std::move(errorListener);
  return &c;
}

void AssetCacher::start() {
  auto& f = fake_bundles();
  --f.live;
  if (f.checkFailing.count(mAssetBundleName))
    mErrorListener(sv::make_error(sv::ErrorKind::io, "cache check failed"));
  else if (f.cached.count(mAssetBundleName))
    mDownloadFinishedListener(nullptr);
  else
    mErrorListener(sv::make_error(sv::ErrorKind::not_found, "Not Cached"));
  finished = true;
}

void AssetCacher::update() {
  if (finished) sv::destroy_immediate(node());
}

AssetLoader* AssetLoader::LoadAsset(const std::string& id, const std::string& url, const std::string& assetBundle,
                                    const std::string& asset, bool downloadOnly,
                                    DownloadFinishedListener downloadFinishedListener, ErrorListener errorListener) {
  fake_bundles().calls.push_back("load " + url + "|" + assetBundle + "|" + asset + "|" + id + "|" +
                                 (downloadOnly ? "true" : "false"));
  born();
  AssetLoader& l = sv::Scene::active()->create_node(url).add_component<AssetLoader>();
  l.mId = id;
  l.mAssetDownloadPath = url;
  l.mAssetBundleName = assetBundle;
  l.mAssetName = asset;
  l.downloadOnly = downloadOnly;
  l.mDownloadFinishedListener = std::move(downloadFinishedListener);
  l.mErrorListener = std::move(errorListener);
  return &l;
}

void AssetLoader::start() {
  auto& f = fake_bundles();
  --f.live;
  if (f.failing.count(mAssetBundleName)) {
    if (mErrorListener) mErrorListener(sv::make_error(sv::ErrorKind::network, "Asset loading error"));
  } else {
    f.cached.insert(mAssetBundleName);
    mDownloadFinishedListener(nullptr);
  }
  finished = true;
}

void AssetLoader::update() {
  if (finished) sv::destroy_immediate(node());
}

}  // namespace sv::app
