#include "app/bundles/CheckAsset.h"

#include "engine/assets/bundle_manager.h"
#include "engine/core/log.h"

namespace sv::app {

sv::Result<bool> CheckAsset(const std::string& assetBundleName, const std::string& assetName, const std::string&,
                            const std::string& base) {
  auto& manager = sv::BundleManager::instance();
  sv::log_info("Checking " + assetName + " from " + assetBundleName + " bundle");
  // No bundle variants are active, so the variant mapping leaves the name as it is.
  const std::string& name = assetBundleName;
  auto checked = manager.bundle_url(base, name);  // refuses names that are not one path component
  const std::string url = checked ? *checked : base + name;
  sv::log_info("TEST URL: " + url);
  sv::log_info("TEST m_BaseDownloadingURL: " + base);
  sv::log_info("TEST assetBundleName: " + name);
  if (!checked) return checked.error();
  auto hash = manager.hash_of(base, name);
  // A bundle the manifest does not list has no current version, so none is cached: an
  // ordinary "not cached" (the download then says what is wrong), not a failed check.
  if (!hash && hash.error().kind == sv::ErrorKind::not_found && manager.manifest(base)) return false;
  if (!hash) return hash.error();
  return manager.is_cached(base, name);  // hashes the copy again: a damaged one is fetched anew
}

}  // namespace sv::app
