// The app's cache test on top of the bundle manager: is the bundle that a folder's manifest
// names already in the versioned download cache, intact, with exactly the manifest's hash?
#pragma once
#include <string>

#include "engine/core/result.h"

namespace sv::app {

// Logs "Checking <asset> from <bundle> bundle" and the three "TEST ..." lines, then answers
// from the cache. `base` is the folder the calling worker asked for (the manager's shared
// base address may have moved on while the worker waited for its manifest). Fails (the
// error passed on as it is) without a loaded manifest, for a bundle the manifest does not
// list, or for a refused bundle name. `assetName` and `type` serve only the log. A copy
// whose bytes no longer match is removed and answers false, so it is downloaded again.
sv::Result<bool> CheckAsset(const std::string& assetBundleName, const std::string& assetName,
                            const std::string& type, const std::string& base);

}  // namespace sv::app
