/*
 * Answers bundle cache checks and downloads from in-memory tables, so tests need neither a cache
 * nor a network. A request is logged and counted, then becomes a scene node whose component gives
 * the answer at start and removes the node at the following update. The tables are consulted when
 * the answer is given, not when the request is made, so a test can change them in between. A
 * successful download marks its bundle as cached, which makes later checks succeed. Calling
 * fake_bundles() installs the double, so that has to happen before the code under test asks for
 * workers.
 */
#include "tests/catalogue/fake_bundles.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "app/bundles/BundleWorkers.h"
#include "engine/core/component.h"
#include "engine/core/scene.h"

namespace sv::app {

namespace cattest {

namespace {

// The workers' node life: a top-level node named after the folder address, the work at
// start, the node gone at the next update.
class FakeWorker : public sv::Component {
 public:
  std::function<void()> work;
  void start() override {
    work();
    finished = true;
  }
  void update() override {
    if (finished) sv::destroy_immediate(node());
  }

 private:
  bool finished = false;
};

void born() {
  auto& f = fake_bundles();
  // The increment happens inside the comparison, so the peak includes the new request: with 2 live
  // and a peak of 2, both become 3.
  f.maxLive = std::max(f.maxLive, ++f.live);
}

bool spawn(const std::string& url, std::function<void()> work, const BundleWorkers::ErrorListener& errorListener) {
  sv::Scene* scene = sv::Scene::active();
  if (!scene) {
    errorListener(sv::make_error(sv::ErrorKind::invalid, "no active scene"));
    return false;
  }
  scene->create_node(url).add_component<FakeWorker>().work = std::move(work);
  return true;
}

class FakeWorkers final : public BundleWorkers {
 public:
  void CheckCache(const std::string& id, const std::string& url, const std::string& assetBundle,
                  const std::string& asset, DownloadFinishedListener ok, ErrorListener failed) override {
    fake_bundles().calls.push_back("check " + url + "|" + assetBundle + "|" + asset + "|" + id);
    born();
    spawn(
        url,
        [assetBundle, ok, failed] {
          auto& f = fake_bundles();
          // Returns before the count drops, so an unanswered request stays in live although its
          // node still goes away.
          if (f.silent.count(assetBundle)) return;
          // Lowered before the callback, so a follow-up request made inside it is not counted as
          // overlapping this one.
          --f.live;
          if (f.checkFailing.count(assetBundle))
            failed(sv::make_error(sv::ErrorKind::io, "cache check failed"));
          else if (f.cached.count(assetBundle))
            ok(nullptr);
          else
            failed(sv::make_error(sv::ErrorKind::not_found, "Not Cached"));
        },
        failed);
  }
  void LoadAsset(const std::string& id, const std::string& url, const std::string& assetBundle,
                 const std::string& asset, bool downloadOnly, DownloadFinishedListener ok,
                 ErrorListener failed) override {
    fake_bundles().calls.push_back("load " + url + "|" + assetBundle + "|" + asset + "|" + id + "|" +
                                   (downloadOnly ? "true" : "false"));
    born();
    auto& loads = fake_bundles();
    loads.maxLiveLoads = std::max(loads.maxLiveLoads, ++loads.liveLoads);
    spawn(
        url,
        [assetBundle, ok, failed] {
          auto& f = fake_bundles();
          if (f.silent.count(assetBundle + "_load")) return;
          --f.live;
          --f.liveLoads;
          if (f.failing.count(assetBundle)) {
            if (failed) failed(sv::make_error(sv::ErrorKind::network, "Asset loading error"));
          } else {
            f.cached.insert(assetBundle);
            ok(nullptr);
          }
        },
        failed);
  }
  void SetMaterials(sv::Node&) override {}
};

}  // namespace

// Both objects are static, so the installed pointer stays valid, but tables and counters carry
// over between tests until reset() is called.
FakeBundles& fake_bundles() {
  static FakeBundles f;
  static FakeWorkers workers;
  set_bundle_workers(&workers);
  return f;
}

}  // namespace cattest

}  // namespace sv::app
