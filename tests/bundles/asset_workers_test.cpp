/*
 * Drives the two bundle workers, AssetCacher and AssetLoader, against a test server, and checks
 * the material setter and the bundle_workers() seam in front of them. A worker lives on a root
 * node named after its folder address: it is started by a static call, advances as frames are run,
 * reports once to either its success or its error listener, and its node then goes. The fixture
 * publishes the folders, pump() runs frames until a condition holds, and finish() checks the
 * report and the node's end. The bundle cache and BundleManager outlast a single worker, so a
 * reset of the manager stands for the next start of the app.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "app/bundles/AssetBundleMaterialSetter.h"
#include "app/bundles/AssetCacher.h"
#include "app/bundles/AssetLoader.h"
#include "app/bundles/BundleWorkers.h"
#include "app/bundles/CheckAsset.h"
#include "app/bundles/register.h"
#include "engine/core/log.h"
#include "engine/render/renderer.h"
#include "tests/bundles/bundle_fixture.h"

namespace sv::app {

using namespace bundletest;

namespace {

// Collects what one worker reports. The listeners keep a reference to it, so it has to outlive the
// worker. A success may come with a null node: that is the normal answer of a cache check or of a
// download without a model.
struct Reports {
  int ok = 0, errors = 0;
  sv::Ref<sv::Node> node;
  std::string message;
  int total() const { return ok + errors; }
};

class AssetWorkersTest : public BundleFixture {
 protected:
  void SetUp() override {
    BundleFixture::SetUp();
    register_bundles_types();
    // "product" depends on "base". The number given to product_bundle() comes back as the amount
    // of the loaded RefProbe, which lets a test tell one version of the bundle from another.
    publish("shop", {{"base", base_bundle()}, {"product", product_bundle(0)}}, {{"product", {"base"}}});
  }

  // Builds a success listener that counts as well as stores, so that a second report shows up in
  // total().
  AssetCacher::DownloadFinishedListener on_ok(Reports& r) {
    return [&r](sv::Node* n) {
      ++r.ok;
      r.node = n;
    };
  }
  AssetCacher::ErrorListener on_error(Reports& r) {
    return [&r](const sv::Error& e) {
      ++r.errors;
      r.message = e.message;
    };
  }

  // Counts root nodes by name. With a folder address it finds running workers, with a model's id
  // the loaded copies.
  int roots_named(const std::string& name) const {
    int n = 0;
    for (sv::Node* r : scene_.roots())
      if (r->name() == name) ++n;
    return n;
  }

  // Runs until the report, then checks the worker's node goes within `frames` frames.
  void finish(Reports& r, const std::string& worker_name, int frames) {
    // Waits for either kind of report, so a test that expects success gets its error message to
    // print instead of waiting in vain.
    ASSERT_TRUE(pump([&] { return r.total() > 0; }));
    EXPECT_EQ(roots_named(worker_name), 1) << "the node outlives the report until the next frame";
    // The number of frames is an upper limit and the loop ends as soon as the node is gone. The
    // tests allow one frame for loads and two for cache checks that got as far as the cache.
    for (int i = 0; i < frames && roots_named(worker_name); ++i) loop_->frame(1.0f / 60);
    EXPECT_EQ(roots_named(worker_name), 0);
    // Three more frames give a wrongly repeated report time to arrive before the count is checked.
    loop_->run_frames(3, 1.0f / 60);
    EXPECT_EQ(r.total(), 1) << "exactly one report";
  }
};

TEST_F(AssetWorkersTest, CacherAnswersNotCachedUntilALoaderHasFetchedTheBundle) {
  const std::string folder = folder_url("shop");
  sv::LogCapture log;
  Reports first;
  // The worker is returned before any frame has run, so its node and fields can be examined while
  // the check is still pending.
  AssetCacher& c = *AssetCacher::CheckCache("Product", folder, "product", "Product", on_ok(first), on_error(first));
  EXPECT_EQ(c.node().name(), folder);
  EXPECT_EQ(c.node().parent(), nullptr);
  EXPECT_EQ(c.mAssetBundleName, "product");
  finish(first, folder, 2);
  EXPECT_EQ(first.errors, 1);
  EXPECT_EQ(first.message, "Not Cached");
  EXPECT_TRUE(log.contains("Checking Product from product bundle"));
  EXPECT_TRUE(log.contains("TEST URL: " + bundle_url("shop", "product")));
  // The folder address ends in a slash already; the platform folder is appended to it directly.
  EXPECT_TRUE(log.contains("TEST m_BaseDownloadingURL: " + folder + "Android/"));
  EXPECT_TRUE(log.contains("TEST assetBundleName: product"));

  // Download only: the cache fills, the scene gains no model.
  Reports load;
  // The fifth argument asks for the download only. The same call with false would also put a copy
  // of the model into the scene.
  AssetLoader::LoadAsset("Product", folder, "product", "Product", true, on_ok(load), on_error(load));
  finish(load, folder, 1);
  ASSERT_EQ(load.ok, 1) << load.message;
  EXPECT_FALSE(load.node);
  EXPECT_EQ(roots_named("Product"), 0);
  // The time may be printed in plain or exponent form, such as 0.012 or 1.2e-05, hence the e and
  // the minus in the pattern.
  EXPECT_TRUE(std::regex_search(log.text(), std::regex("Product was loaded successfully in [0-9.e-]+ seconds")))
      << log.text();

  // Now cached: answered from the cache, nothing downloaded again; a new node for the new worker.
  Reports second;
  AssetCacher::CheckCache("Product", folder, "product", "Product", on_ok(second), on_error(second));
  EXPECT_EQ(roots_named(folder), 1);
  finish(second, folder, 2);
  EXPECT_EQ(second.ok, 1) << second.message;
  EXPECT_FALSE(second.node);
  // One hit after three workers: the loader made it. The first check did not fetch the bundle, and
  // the second was answered from the cache.
  EXPECT_EQ(server_->hits(bundle_path("shop", "product")), 1);

  // The service publishes a changed bundle; the next start of the app sees it as not cached.
  sv::BundleManager::instance().reset();
  publish("shop", {{"base", base_bundle()}, {"product", product_bundle(2)}}, {{"product", {"base"}}});
  Reports after;
  AssetCacher::CheckCache("Product", folder, "product", "Product", on_ok(after), on_error(after));
  finish(after, folder, 2);
  EXPECT_EQ(after.message, "Not Cached");
}

TEST_F(AssetWorkersTest, EachWorkerChecksAndLoadsTheFolderItWasGiven) {
  // Same bundle and asset names as in "shop" but with amount 5, so a worker that mixed up the
  // folders would be found out by the number.
  publish("other", {{"base", base_bundle()}, {"product", product_bundle(5)}}, {{"product", {"base"}}});
  Reports fill;
  AssetLoader::LoadAsset("Product", folder_url("shop"), "product", "Product", true, on_ok(fill), on_error(fill));
  finish(fill, folder_url("shop"), 1);
  ASSERT_EQ(fill.ok, 1) << fill.message;
  sv::BundleManager::instance().reset();  // the next start: "shop" is cached, "other" is not

  // Started in the same frame, each waits for its own manifest while the other moves the
  // manager's shared folder.
  Reports shop, other;
  AssetCacher::CheckCache("Product", folder_url("shop"), "product", "Product", on_ok(shop), on_error(shop));
  AssetCacher::CheckCache("Product", folder_url("other"), "product", "Product", on_ok(other), on_error(other));
  ASSERT_TRUE(pump([&] { return shop.total() > 0 && other.total() > 0; }));
  EXPECT_EQ(shop.ok, 1) << shop.message;
  // The bundle name is in the cache, but from the other folder. A match on the name alone would
  // wrongly report success here.
  EXPECT_EQ(other.message, "Not Cached");

  Reports a, b;
  AssetLoader::LoadAsset("A", folder_url("shop"), "product", "Product", false, on_ok(a), on_error(a));
  AssetLoader::LoadAsset("B", folder_url("other"), "product", "Product", false, on_ok(b), on_error(b));
  ASSERT_TRUE(pump([&] { return a.total() > 0 && b.total() > 0; }));
  ASSERT_TRUE(a.node && b.node) << a.message << " / " << b.message;
  // 0 belongs to "shop" and 5 to "other": each loader got its own folder's bytes although both ran
  // in the same frames.
  EXPECT_EQ(a.node->get_component<RefProbe>()->amount, 0);
  EXPECT_EQ(b.node->get_component<RefProbe>()->amount, 5);
}

TEST_F(AssetWorkersTest, BundleNamesWithBlanksAreEncodedInTheirAddress) {
  publish("shop", {{"base", base_bundle()}, {"arm awning", product_bundle(0)}}, {{"arm awning", {"base"}}});
  Reports load;
  AssetLoader::LoadAsset("Product", folder_url("shop"), "arm awning", "Product", true, on_ok(load), on_error(load));
  finish(load, folder_url("shop"), 1);
  ASSERT_EQ(load.ok, 1) << load.message;
  // The service got the file's own name; the cache keeps the address as it went out.
  EXPECT_EQ(server_->hits(bundle_path("shop", "arm awning")), 1);
  Reports check;
  sv::LogCapture log;
  AssetCacher::CheckCache("Product", folder_url("shop"), "arm awning", "Product", on_ok(check), on_error(check));
  finish(check, folder_url("shop"), 2);
  EXPECT_EQ(check.ok, 1) << check.message;
  // The check has to build the very address the loader used, with the blank as %20, or it would
  // miss the cached bundle.
  EXPECT_TRUE(log.contains("TEST URL: " + bundle_url("shop", "arm%20awning"))) << log.text();
}

TEST_F(AssetWorkersTest, WithoutAnActiveSceneTheWorkersSayWhyInsteadOfStarting) {
  { sv::Scene gone; gone.make_active(); }  // the active scene goes away, leaving none
  ASSERT_EQ(sv::Scene::active(), nullptr);
  sv::LogCapture log;
  Reports cacher, loader;
  // A null result means no worker was started. The error listener is called all the same, so
  // callers who ignore the returned pointer still hear of it.
  EXPECT_EQ(AssetCacher::CheckCache("P", folder_url("shop"), "product", "P", on_ok(cacher), on_error(cacher)), nullptr);
  EXPECT_EQ(AssetLoader::LoadAsset("P", folder_url("shop"), "product", "P", false, on_ok(loader), on_error(loader)),
            nullptr);
  // With neither listener given, the log line checked below is the one trace of the refusal.
  EXPECT_EQ(AssetLoader::LoadAsset("P", folder_url("shop"), "product", "P", false, nullptr, nullptr), nullptr);
  // The scene is active again before frames run. Had a call left work waiting for a scene, it
  // would now start and show up as a node, a second report or a request for the manifest.
  scene_.make_active();
  loop_->run_frames(3, 1.0f / 60);
  EXPECT_EQ(cacher.errors, 1);
  EXPECT_EQ(cacher.ok, 0);
  EXPECT_NE(cacher.message.find("no active scene"), std::string::npos) << cacher.message;
  EXPECT_EQ(loader.errors, 1);
  EXPECT_NE(loader.message.find("no active scene"), std::string::npos) << loader.message;
  EXPECT_TRUE(log.contains("AssetLoader.LoadAsset: no active scene")) << log.text();
  EXPECT_TRUE(scene_.roots().empty());
  EXPECT_EQ(server_->hits(manifest_path("shop")), 0);
}

TEST_F(AssetWorkersTest, LoaderPutsACopyNamedByIdAtTheTopOfTheScene) {
  Reports r;
  // The first argument is the id that becomes the copy's name; "Product" is the asset's name
  // inside the bundle.
  AssetLoader::LoadAsset("MyModel", folder_url("shop"), "product", "Product", false, on_ok(r), on_error(r));
  finish(r, folder_url("shop"), 1);
  ASSERT_EQ(r.ok, 1) << r.message;
  ASSERT_TRUE(r.node);
  EXPECT_EQ(r.node->name(), "MyModel");
  EXPECT_EQ(r.node->parent(), nullptr);
  EXPECT_EQ(&r.node->scene(), &scene_);
  ASSERT_NE(r.node->find("Part"), nullptr);
  EXPECT_NE(r.node->find("Part")->get_component<sv::BlendShapeRenderer>(), nullptr);
  auto* probe = r.node->get_component<RefProbe>();
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->target.get(), r.node->find("Part"));  // references follow the copy
  EXPECT_EQ(roots_named("MyModel"), 1);  // the model stays when the worker goes
}

// "Asset loading error" is all the caller hears; the log says why, every time, so that a
// salesperson's "try again later" can be told apart from a fault retrying cannot mend.
TEST_F(AssetWorkersTest, EveryLoadingErrorLogsItsReason) {
  // The last argument overrides the hash in the manifest. The file holds version 0 but is listed
  // with the hash of version 9, so the download succeeds and the check of its bytes fails.
  publish("bad", {{"product", product_bundle(0)}}, {}, {{"product", hash_of(product_bundle(9))}});
  // One way for a load to fail, with the words the log must give as its reason. The listener's
  // message is the same for each case, so the log is what tells them apart.
  struct Case {
    const char* name;
    std::string folder, bundle, asset;
    const char* reason;  // part of the logged line
  };
  const Case cases[] = {
      {"no manifest there", folder_url("nowhere"), "product", "Product", "404"},
      {"bundle not in the manifest", folder_url("shop"), "unlisted", "Product", "\"unlisted\" is not listed"},
      {"asset not in the bundle", folder_url("shop"), "product", "Nope", "has no asset \"Nope\""},
      {"bundle name refused", folder_url("shop"), "../product", "Product", "refused"},
      {"bytes miss their hash", folder_url("bad"), "product", "Product", "has hash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so the reason logged for an earlier one cannot satisfy this
    // one.
    sv::LogCapture log;
    Reports r;
    AssetLoader::LoadAsset("Z", c.folder, c.bundle, c.asset, false, on_ok(r), on_error(r));
    ASSERT_TRUE(pump([&] { return r.total() > 0; }));
    EXPECT_EQ(r.message, "Asset loading error");
    bool logged = false;
    std::istringstream lines(log.text());
    // The prefix and the reason must stand on the same line; a reason logged somewhere else does
    // not count.
    for (std::string line; std::getline(lines, line);)
      if (line.find("Asset loading error: ") != std::string::npos && line.find(c.reason) != std::string::npos)
        logged = true;
    EXPECT_TRUE(logged) << log.text();
  }
}

TEST_F(AssetWorkersTest, FailuresReportAssetLoadingErrorOnce) {
  sv::LogCapture log;
  // No manifest at that folder.
  Reports cacher;
  // Without a manifest the check cannot tell whether the bundle is cached, so it reports a loading
  // error and not "Not Cached".
  AssetCacher::CheckCache("P", folder_url("nowhere"), "product", "Product", on_ok(cacher), on_error(cacher));
  finish(cacher, folder_url("nowhere"), 1);
  EXPECT_EQ(cacher.message, "Asset loading error");
  EXPECT_TRUE(log.contains("Asset hiba"));
  Reports loader;
  AssetLoader::LoadAsset("P", folder_url("nowhere"), "product", "Product", false, on_ok(loader), on_error(loader));
  finish(loader, folder_url("nowhere"), 1);
  EXPECT_EQ(loader.message, "Asset loading error");
  // Without an error callback the loader just ends.
  AssetLoader::LoadAsset("P", folder_url("nowhere"), "product", "Product", false, nullptr, nullptr);
  // No listener will report here, so the end of the worker's node is the thing to wait for.
  ASSERT_TRUE(pump([&] { return roots_named(folder_url("nowhere")) == 0; }));

  // A bundle without the asset, and a bundle that cannot be loaded: " was not", no node.
  log.clear();
  Reports missing;
  AssetLoader::LoadAsset("X", folder_url("shop"), "product", "Nope", false, on_ok(missing), on_error(missing));
  finish(missing, folder_url("shop"), 1);
  EXPECT_EQ(missing.message, "Asset loading error");
  EXPECT_TRUE(std::regex_search(log.text(), std::regex("Nope was not loaded successfully in [0-9.e-]+ seconds")))
      << log.text();
  // A failed load must not leave a partly built model at the top of the scene.
  EXPECT_EQ(roots_named("X"), 0);

  publish("bad", {{"product", product_bundle(0)}}, {}, {{"product", hash_of(product_bundle(9))}});
  Reports bad;
  // A download without a model verifies the bytes too: the wrong hash makes it fail just as a full
  // load does.
  AssetLoader::LoadAsset("Y", folder_url("bad"), "product", "Product", true, on_ok(bad), on_error(bad));
  finish(bad, folder_url("bad"), 1);
  EXPECT_EQ(bad.message, "Asset loading error");
  EXPECT_TRUE(log.contains("Product was not loaded successfully in "));

  // A bundle the manifest does not list is simply not cached.
  Reports unlisted;
  AssetCacher::CheckCache("U", folder_url("shop"), "unlisted", "U", on_ok(unlisted), on_error(unlisted));
  finish(unlisted, folder_url("shop"), 2);
  EXPECT_EQ(unlisted.errors, 1);
  EXPECT_EQ(unlisted.message, "Not Cached");

  // A check that fails in itself (a bundle name that is no single path component) passes
  // its error on.
  Reports refused;
  // Unlike the loader, which gives its fixed "Asset loading error" for the same name, the cache
  // check hands the underlying message through, and that names the refused bundle.
  AssetCacher::CheckCache("R", folder_url("shop"), "../product", "R", on_ok(refused), on_error(refused));
  finish(refused, folder_url("shop"), 2);
  EXPECT_EQ(refused.errors, 1);
  EXPECT_NE(refused.message.find("../product"), std::string::npos) << refused.message;
}

TEST(AssetBundleMaterialSetter, RebindsPlaceholderShadersOfActiveRenderersOnlyWhenActive) {
  sv::Scene scene(false);
  sv::Node& root = scene.create_node("Spawn");
  auto& setter = root.add_component<AssetBundleMaterialSetter>();
  sv::Node& shown = scene.create_node("Shown", &root);
  sv::Node& hidden = scene.create_node("Hidden", &root);
  hidden.set_active(false);
  // Makes a material whose shader is a new object with the wanted name but no properties. Each
  // call gives a separate shader, so comparing pointers shows whether SetMaterials() replaced it,
  // even where the names are equal.
  auto placeholder = [](const std::string& name) {
    return std::make_shared<sv::Material>(std::make_shared<sv::Shader>(name, std::vector<sv::ShaderProperty>{}), "M");
  };
  auto a = placeholder("Unlit/Color"), b = placeholder("No/Such"), c = placeholder("Unlit/Color");
  // One renderer holds both a known and an unknown shader name, which shows that a name not found
  // does not stop the others from being replaced.
  shown.add_component<sv::MeshRenderer>().set_shared_materials({a, b});
  hidden.add_component<sv::MeshRenderer>().set_shared_materials({c});
  const auto original = a->shader();

  // A setter that is not Active must leave the materials as they are; the pointer saved above
  // proves it.
  setter.SetMaterials();  // Active is false
  EXPECT_EQ(a->shader(), original);

  setter.Active = true;
  setter.SetMaterials();
  EXPECT_EQ(a->shader(), sv::find_shader("Unlit/Color"));
  EXPECT_EQ(b->shader()->name, "No/Such");                      // nothing of that name: left alone
  EXPECT_NE(c->shader(), sv::find_shader("Unlit/Color"));       // inactive renderer skipped
}

// The other folders reach these workers only through the seam: registering the bundle types
// installs them; without any installed, a request fails through its error listener.
TEST(BundleWorkersSeam, RegisteringTheBundleTypesPutsTheAppsWorkersBehindIt) {
  // Earlier tests in the same process may have installed the real workers, so the seam is emptied
  // first.
  set_bundle_workers(nullptr);
  {
    sv::LogCapture log;
    std::string message;
    // The error is expected inside the call itself: no frame loop runs in this test, so a report
    // put off to a later frame would leave the message empty.
    bundle_workers().LoadAsset("P", "https://x/", "product", "P", false, [](sv::Node*) { FAIL(); },
                               [&](const sv::Error& e) { message = e.message; });
    EXPECT_NE(message.find("no bundle workers for product"), std::string::npos) << message;
  }

  // Installs the real workers. The changed error text below, about the scene and no longer about
  // missing workers, shows that the calls now reach them.
  register_bundles_types();
  sv::LogCapture quiet;
  { sv::Scene gone; gone.make_active(); }  // no active scene: the real workers say so at once
  std::string cacher, loader;
  bundle_workers().CheckCache("P", "https://x/", "product", "P", [](sv::Node*) { FAIL(); },
                              [&](const sv::Error& e) { cacher = e.message; });
  bundle_workers().LoadAsset("P", "https://x/", "product", "P", true, [](sv::Node*) { FAIL(); },
                             [&](const sv::Error& e) { loader = e.message; });
  EXPECT_NE(cacher.find("no active scene"), std::string::npos) << cacher;
  EXPECT_NE(loader.find("no active scene"), std::string::npos) << loader;

  sv::Scene scene(false);
  sv::Node& spawn = scene.create_node("Spawn");
  // Active has to be set, because the setter does nothing while it is false.
  spawn.add_component<AssetBundleMaterialSetter>().Active = true;
  sv::Node& model = scene.create_node("Model", &spawn);
  auto m = std::make_shared<sv::Material>(std::make_shared<sv::Shader>("Unlit/Color", std::vector<sv::ShaderProperty>{}), "M");
  model.add_component<sv::MeshRenderer>().set_shared_materials({m});
  // Takes the node that carries the setter, not the model. The renderer sits on a child, so the
  // new shader shows that the call found the setter and worked down the tree.
  bundle_workers().SetMaterials(spawn);
  EXPECT_EQ(m->shader(), sv::find_shader("Unlit/Color"));
}

}  // namespace

}  // namespace sv::app
