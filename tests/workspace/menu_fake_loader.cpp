#include "tests/workspace/menu_fake_loader.h"

#include "app/bundles/AssetLoader.h"
#include "engine/core/scene.h"

namespace sv::app {

namespace wstest {
FakeLoader& fake_loader() {
  static FakeLoader f;
  return f;
}
}  // namespace wstest

AssetLoader* AssetLoader::LoadAsset(const std::string& id, const std::string& url, const std::string& assetBundle,
                                    const std::string& asset, bool downloadOnly,
                                    DownloadFinishedListener downloadFinishedListener, ErrorListener errorListener) {
  wstest::fake_loader().calls.push_back(url + "|" + assetBundle + "|" + asset + "|" + id + "|" +
                                        (downloadOnly ? "true" : "false"));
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
  if (wstest::fake_loader().failing.count(mAssetBundleName)) {
    if (mErrorListener) mErrorListener(sv::make_error(sv::ErrorKind::not_found, "Asset loading error"));
  } else if (downloadOnly) {
    mDownloadFinishedListener(nullptr);
  } else {
    sv::Node& model = scene().create_node(mId);
    model.transform().set_local_position({5, 6, 7});
    model.transform().set_local_euler_angles({0, 90, 0});
    mDownloadFinishedListener(&model);
  }
  finished = true;
}

void AssetLoader::update() {
  if (finished) sv::destroy_immediate(node());
}

}  // namespace sv::app
