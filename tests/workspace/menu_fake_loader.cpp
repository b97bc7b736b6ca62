/*
 * Stands in for the bundle workers, so tests can follow a load without files or network. LoadAsset
 * records the call at once and leaves the outcome to a component on a new node, whose start runs a
 * callback and whose next update destroys the node. The record and the set of failing bundles sit
 * in one FakeLoader shared by the whole process, so a test resets it before counting calls.
 */
#include "tests/workspace/menu_fake_loader.h"

#include <functional>
#include <utility>

#include "app/bundles/BundleWorkers.h"
#include "engine/core/component.h"
#include "engine/core/scene.h"

namespace sv::app {

namespace wstest {

namespace {

// The loader's node life: a top-level node named after the folder address, the work at
// start, the node gone at the next update.
class FakeLoaderWorker : public sv::Component {
 public:
  std::function<void(sv::Scene&)> work;
  void start() override {
    work(scene());
    finished = true;
  }
  void update() override {
    if (finished) sv::destroy_immediate(node());
  }

 private:
  bool finished = false;
};

class FakeLoaderWorkers final : public BundleWorkers {
 public:
  void CheckCache(const std::string&, const std::string&, const std::string&, const std::string&,
                  DownloadFinishedListener, ErrorListener failed) override {
    if (failed) failed(sv::make_error(sv::ErrorKind::not_found, "Not Cached"));
  }
  void LoadAsset(const std::string& id, const std::string& url, const std::string& assetBundle,
                 const std::string& asset, bool downloadOnly, DownloadFinishedListener ok,
                 ErrorListener failed) override {
    fake_loader().calls.push_back(url + "|" + assetBundle + "|" + asset + "|" + id + "|" +
                                  (downloadOnly ? "true" : "false"));
    sv::Scene* active = sv::Scene::active();
    if (!active) {
      if (failed) failed(sv::make_error(sv::ErrorKind::invalid, "no active scene"));
      return;
    }
    // Captures by value, since the work runs after LoadAsset has returned. The failing set is read
    // at that later moment, so a bundle added before the node starts still fails.
    active->create_node(url).add_component<FakeLoaderWorker>().work = [=](sv::Scene& scene) {
      if (fake_loader().failing.count(assetBundle)) {
        if (failed) failed(sv::make_error(sv::ErrorKind::not_found, "Asset loading error"));
      } else if (downloadOnly) {
        ok(nullptr);
      } else {
        sv::Node& model = scene.create_node(id);
        model.transform().set_local_position({5, 6, 7});
        model.transform().set_local_euler_angles({0, 90, 0});
        ok(&model);
      }
    };
  }
  void SetMaterials(sv::Node&) override {}
};

}  // namespace

// Each call installs the workers again, so one call must come before the first load a test wants
// to catch.
FakeLoader& fake_loader() {
  static FakeLoader f;
  static FakeLoaderWorkers workers;
  set_bundle_workers(&workers);
  return f;
}

}  // namespace wstest

}  // namespace sv::app
