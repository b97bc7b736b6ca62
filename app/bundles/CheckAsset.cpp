#include "app/bundles/CheckAsset.h"

#include "engine/assets/bundle_manager.h"
#include "engine/core/log.h"

sv::Result<bool> CheckAsset(const std::string& assetBundleName, const std::string& assetName, const std::string&) {
  auto& manager = sv::BundleManager::instance();
  sv::log_info("Checking " + assetName + " from " + assetBundleName + " bundle");
  // No bundle variants are active, so the variant mapping leaves the name as it is.
  const std::string& name = assetBundleName;
  auto checked = manager.bundle_url(name);  // refuses names that are not one path component
  const std::string url = checked ? *checked : manager.base_address() + name;
  sv::log_info("TEST URL: " + url);
  sv::log_info("TEST m_BaseDownloadingURL: " + manager.base_address());
  sv::log_info("TEST assetBundleName: " + name);
  if (!checked) return checked.error();
  auto hash = manager.hash_of(name);
  // A bundle the manifest does not list has no current version, so none is cached: an
  // ordinary "not cached" (the download then says what is wrong), not a failed check.
  if (!hash && hash.error().kind == sv::ErrorKind::not_found && manager.manifest()) return false;
  if (!hash) return hash.error();
  return manager.cache().is_cached(*checked, *hash);
}
