#include "app/bundles/AssetLoader.h"

#include <array>
#include <charconv>

#include "engine/assets/bundle_manager.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"
#include "engine/time/clock.h"
#include "engine/time/routine.h"

namespace sv::app {

AssetLoader* AssetLoader::LoadAsset(const std::string& id, const std::string& url, const std::string& assetBundle,
                                    const std::string& asset, bool downloadOnly,
                                    DownloadFinishedListener downloadFinishedListener, ErrorListener errorListener) {
  sv::Scene* scene = sv::Scene::active();
  if (!scene) {
    const sv::Error e = sv::make_error(sv::ErrorKind::invalid, "AssetLoader.LoadAsset: no active scene for the worker");
    sv::log_error(e.message);
    if (errorListener) errorListener(e);
    return nullptr;
  }
  AssetLoader& l = scene->create_node(url).add_component<AssetLoader>();
  l.mId = id;
  l.mAssetDownloadPath = url;
  l.mAssetBundleName = assetBundle;
  l.mAssetName = asset;
  l.downloadOnly = downloadOnly;
  l.mDownloadFinishedListener = std::move(downloadFinishedListener);
  l.mErrorListener = std::move(errorListener);
  return &l;
}

namespace {

// Seconds as a single-precision number in its shortest form ("0.25", "1.0333333").
std::string seconds_text(double seconds) {
  std::array<char, 32> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), static_cast<float>(seconds));
  return ec == std::errc() ? std::string(buf.data(), end) : std::to_string(seconds);
}

sv::Routine Work(sv::Ref<AssetLoader> self) {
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
    if (self->mErrorListener) self->mErrorListener(sv::make_error(manifest.error.kind, "Asset loading error"));
    if (self) self->finished = true;
    co_return;
  }

  const double started = sv::clock().real_time_since_startup();
  auto op = manager.load_asset(base, self->mAssetBundleName, self->mAssetName);
  // Downloads are checked and stored in the background; poll() brings them back.
  if (!op.done()) {
    // Named, not a temporary inside co_await: GCC 12 destroys such a temporary lambda
    // twice, which releases the captured operation early.
    sv::Wait stored = sv::wait_until([op] {
      sv::BundleManager::instance().poll();
      return op.done();
    });
    co_await stored;
  }
  if (!self) co_return;
  const sv::AssetOutcome loaded = op.value();
  sv::Node* model = nullptr;
  if (loaded.ok() && !self->downloadOnly) {
    sv::Node& worker = self->node();
    model = &sv::instantiate_into(worker.scene(), *loaded.asset, worker.parent());
    model->set_name(self->mId);
  }
  const double elapsed = sv::clock().real_time_since_startup() - started;
  sv::log_info(self->mAssetName + (loaded.ok() ? " was" : " was not") + " loaded successfully in " +
               seconds_text(elapsed) + " seconds");
  if (!loaded.ok()) {
    // The caller only hears "Asset loading error"; the reason goes to the log every time.
    sv::log_warning("Asset loading error: " + loaded.error.message);
    if (self->mErrorListener) self->mErrorListener(sv::make_error(loaded.error.kind, "Asset loading error"));
  } else if (self->mDownloadFinishedListener) {
    self->mDownloadFinishedListener(model);
  }
  if (self) self->finished = true;
}

}  // namespace

void AssetLoader::start() { sv::start_routine(*this, Work(sv::Ref<AssetLoader>(this))); }

void AssetLoader::update() {
  if (finished) sv::destroy_immediate(node());
}

void AssetLoader::reflect(sv::TypeBuilder<AssetLoader>&) {
}

}  // namespace sv::app
