/*
 * Holds the pointer to the current bundle workers and a fallback that refuses requests while none
 * are installed. Callers of bundle_workers therefore get a usable object without a null check.
 */
#include "app/bundles/BundleWorkers.h"

#include "engine/core/log.h"

namespace sv::app {

namespace {

class NoBundleWorkers final : public BundleWorkers {
 public:
  void CheckCache(const std::string&, const std::string&, const std::string& assetBundle, const std::string&,
                  DownloadFinishedListener, ErrorListener errorListener) override {
    refuse(assetBundle, errorListener);
  }
  void LoadAsset(const std::string&, const std::string&, const std::string& assetBundle, const std::string&, bool,
                 DownloadFinishedListener, ErrorListener errorListener) override {
    refuse(assetBundle, errorListener);
  }
  void SetMaterials(sv::Node&) override {}

 private:
  static void refuse(const std::string& bundle, const ErrorListener& errorListener) {
    auto e = sv::make_error(sv::ErrorKind::invalid, "no bundle workers for " + bundle);
    sv::log_error(e.message);
    // Runs before the request returns, so a caller must be ready for its listener to fire inside
    // the call.
    if (errorListener) errorListener(e);
  }
};

NoBundleWorkers no_workers;
BundleWorkers* installed = nullptr;

}  // namespace

// Looks up the pointer on each call, so a reference kept by a caller does not follow a later
// set_bundle_workers.
BundleWorkers& bundle_workers() { return installed ? *installed : no_workers; }

void set_bundle_workers(BundleWorkers* workers) { installed = workers; }

}  // namespace sv::app
