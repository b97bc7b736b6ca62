// The built service folder (what bundle-build wrote) served for real, once by the app's
// data service and once by nginx with the production config, and a sample product loaded
// from it the way the app does.
#include <gtest/gtest.h>

#include "app/bundles/AssetCacher.h"
#include "app/bundles/AssetLoader.h"
#include "apps/shadeview-service/data_service.h"
#include "engine/assets/bundle.h"
#include "engine/render/renderer.h"
#include "tests/bundles/bundle_fixture.h"
#include "tests/service/nginx_fixture.h"

namespace sv::app {

using namespace bundletest;

namespace {

const fs::path kServiceRoot = SV_BINARY_DIR "/service";

class ServedSamples : public BundleFixture {
 protected:
  // Loads the framed product from `base` (the server's root address) into the scene.
  void load_sample(const std::string& base) {
    const std::string folder = base + "v7/data/samples/";
    sv::Error error;
    int reports = 0;
    sv::Ref<sv::Node> model;
    AssetLoader::LoadAsset(
        "Sample", folder, "framed_product", "FramedProduct", false,
        [&](sv::Node* n) {
          ++reports;
          model = n;
        },
        [&](const sv::Error& e) {
          ++reports;
          error = e;
        });
    ASSERT_TRUE(pump([&] { return reports > 0; }));
    ASSERT_TRUE(model) << error.message;
    EXPECT_EQ(model->name(), "Sample");
    auto* frame = model->find("Frame") ? model->find("Frame")->get_component<sv::BlendShapeRenderer>() : nullptr;
    ASSERT_NE(frame, nullptr);
    EXPECT_GE(frame->shared_mesh()->blend_shape_index("width"), 0);
    EXPECT_GE(frame->shared_mesh()->blend_shape_index("height"), 0);
    // Its dependency came along, and both are now in the cache with the manifest's hashes.
    auto& bm = sv::BundleManager::instance();
    EXPECT_TRUE(bm.loaded("common"));
    for (const char* b : {"framed_product", "common"})
      EXPECT_TRUE(bm.cache().is_cached(folder + "Android/" + b, *bm.hash_of(b))) << b;

    // And the cache test agrees.
    Reports cached;
    AssetCacher::CheckCache("FramedProduct", folder, "framed_product", "FramedProduct",
                            [&](sv::Node*) { ++cached.ok; }, [&](const sv::Error& e) { cached.message = e.message; ++cached.errors; });
    ASSERT_TRUE(pump([&] { return cached.ok + cached.errors > 0; }));
    EXPECT_EQ(cached.ok, 1) << cached.message;
  }

  struct Reports {
    int ok = 0, errors = 0;
    std::string message;
  };
};

TEST_F(ServedSamples, LoadsTheSampleProductFromTheDataService) {
  ASSERT_TRUE(fs::exists(kServiceRoot / "v7/data/samples/Android/Android")) << "the build writes the samples";
  sv::service::Options o;
  o.root = kServiceRoot;
  o.tls_dir = pki().dir / "trusted";
  sv::service::DataService service(o);
  auto started = service.start();
  ASSERT_TRUE(started) << started.error().message;
  auto opts = sv::BundleManager::instance().http_options();
  opts.ca_bundle = service.ca_file();
  sv::BundleManager::instance().set_http_options(opts);
  load_sample(service.base_url());
  sv::net::shutdown();
}

TEST_F(ServedSamples, LoadsTheSampleProductThroughNginxWithTls) {
  if (sv::test::find_nginx().empty()) GTEST_SKIP() << "nginx is not installed (./run.sh installs it)";
  const fs::path work = data_ / "nginx";
  fs::create_directories(work);
  sv::test::NginxServer nginx;
  auto started = nginx.start({kServiceRoot, pki().trusted, work});
  ASSERT_TRUE(started) << started.error().message;
  load_sample(nginx.base_url());
  sv::net::shutdown();
}

}  // namespace

}  // namespace sv::app
