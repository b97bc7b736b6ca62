// The app's cache test on top of the bundle manager: is the bundle the current manifest names
// already in the versioned download cache with exactly the manifest's hash?
#pragma once
#include <string>

#include "engine/core/result.h"

// Logs "Checking <asset> from <bundle> bundle" and the three "TEST ..." lines, then answers
// from the cache. Fails (the error passed on as it is) without a loaded manifest, for a
// bundle the manifest does not list, or for a refused bundle name. `assetName` and `type`
// serve only the log.
sv::Result<bool> CheckAsset(const std::string& assetBundleName, const std::string& assetName,
                            const std::string& type = "GameObject");
