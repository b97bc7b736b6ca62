/*
 * Answers whether a bundle is in the download cache by way of a short-lived node. CheckCache
 * stores the request on a new component, and start launches the Work routine, which waits for the
 * folder's manifest, asks CheckAsset and reports to one of the two listeners. Work and update
 * share the finished flag: the routine sets it last, and update then destroys the node.
 */
#include "app/bundles/AssetCacher.h"

#include "app/bundles/CheckAsset.h"
#include "engine/assets/bundle_manager.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"
#include "engine/time/routine.h"

namespace sv::app {

AssetCacher* AssetCacher::CheckCache(const std::string& id, const std::string& url, const std::string& assetBundle,
                                     const std::string& asset, DownloadFinishedListener downloadFinishedListener,
                                     ErrorListener errorListener) {
  sv::Scene* scene = sv::Scene::active();
  if (!scene) {
    const sv::Error e = sv::make_error(sv::ErrorKind::invalid, "AssetCacher.CheckCache: no active scene for the worker");
    sv::log_error(e.message);
    if (errorListener) errorListener(e);
    return nullptr;
  }
  AssetCacher& c = scene->create_node(url).add_component<AssetCacher>();
  c.mId = id;
  c.mAssetDownloadPath = url;
  c.mAssetBundleName = assetBundle;
  c.mAssetName = asset;
  c.mDownloadFinishedListener = std::move(downloadFinishedListener);
  c.mErrorListener = std::move(errorListener);
  return &c;
}

namespace {

// A listener may destroy the worker (or the whole scene): after each one, `self` says
// whether there is still a component to touch.
sv::Routine Work(sv::Ref<AssetCacher> self) {
  auto& manager = sv::BundleManager::instance();
  // The folder travels with this worker: another one may move the manager's base address
  // while this one waits.
  manager.set_base_address(self->mAssetDownloadPath);
  const std::string base = sv::BundleManager::base_of(self->mAssetDownloadPath);
  const sv::ManifestOutcome manifest = co_await manager.request_manifest(base);
  if (!self) co_return;
  if (!manifest.ok()) {
    sv::log_info("Asset hiba");
    sv::log_warning("Asset loading error: " + manifest.error.message);
    // The listener gets the original error kind but only a general text; the detailed message goes
    // to the log alone.
    if (self->mErrorListener) self->mErrorListener(sv::make_error(manifest.error.kind, "Asset loading error"));
    if (self) self->finished = true;
    co_return;
  }

  // Must come after the manifest wait, because CheckAsset fails when no manifest is loaded for
  // base.
  auto cached = CheckAsset(self->mAssetBundleName, self->mAssetName, "GameObject", base);
  if (!cached) {
    if (self->mErrorListener) self->mErrorListener(cached.error());
  } else if (*cached) {
    if (self->mDownloadFinishedListener) self->mDownloadFinishedListener(nullptr);
  } else {
    // A plain miss also arrives through the error listener, so the caller tells it from a failed
    // check only by the error it receives.
    if (self->mErrorListener) self->mErrorListener(sv::make_error(sv::ErrorKind::not_found, "Not Cached"));
  }
  if (!self) co_return;
  co_await sv::next_frame();
  if (self) self->finished = true;
}

}  // namespace

void AssetCacher::start() { sv::start_routine(*this, Work(sv::Ref<AssetCacher>(this))); }

void AssetCacher::update() {
  // Destroys the whole node, not just the component, and does so here rather than inside the
  // routine, which would still be running.
  if (finished) sv::destroy_immediate(node());
}

void AssetCacher::reflect(sv::TypeBuilder<AssetCacher>&) {
}

}  // namespace sv::app
