#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "engine/assets/bundle.h"
#include "engine/core/log.h"
#include "engine/core/thread.h"
#include "engine/render/renderer.h"
#include "tests/bundles/bundle_fixture.h"

namespace sv::app {

using namespace bundletest;
using sv::ErrorKind;

namespace {

class BundleManagerTest : public BundleFixture {
 protected:
  void SetUp() override {
    BundleFixture::SetUp();
    publish("shop", {{"base", base_bundle()}, {"product", product_bundle(0)}}, {{"product", {"base"}}});
    publish("other", {{"base", base_bundle()}, {"product", product_bundle(1)}}, {{"product", {"base"}}});
  }
  sv::BundleManager& bm() { return sv::BundleManager::instance(); }
  sv::ManifestOutcome manifest_of(const std::string& folder) {
    bm().set_base_address(folder_url(folder));
    return wait(bm().request_manifest());
  }
};

TEST_F(BundleManagerTest, FirstSuccessfulRequestPerFolderDownloadsItsManifestLaterOnesReuseIt) {
  EXPECT_EQ((bm().set_base_address(folder_url("shop")), bm().base_address()), folder_url("shop") + "Android/");
  auto first = manifest_of("shop");
  ASSERT_TRUE(first.ok()) << first.error.message;
  EXPECT_TRUE(first.downloaded);
  const std::string shop_hash = *bm().hash_of("product");
  EXPECT_EQ(shop_hash, hash_of(product_bundle(0)));

  // The service changes its manifest: this run keeps the one it has.
  server_->set_file(manifest_path("shop"), std::string("{broken"));
  auto again = manifest_of("shop");
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again.downloaded);
  EXPECT_EQ(*bm().hash_of("product"), shop_hash);
  EXPECT_EQ(server_->hits(manifest_path("shop")), 1);

  // Another folder has its own manifest, with its own hashes.
  ASSERT_TRUE(manifest_of("other").ok());
  EXPECT_EQ(*bm().hash_of("product"), hash_of(product_bundle(1)));
  ASSERT_TRUE(manifest_of("shop").ok());
  EXPECT_EQ(*bm().hash_of("product"), shop_hash);
  EXPECT_EQ(server_->hits(manifest_path("shop")), 1);
  EXPECT_EQ(server_->hits(manifest_path("other")), 1);

  // Requests close together share one download.
  bm().set_base_address(folder_url("late"));
  auto a = bm().request_manifest(), b = bm().request_manifest();
  EXPECT_FALSE(wait(a).ok());  // not published yet: 404
  EXPECT_EQ(a.value().error.status, 404);
  EXPECT_FALSE(wait(b).ok());
  EXPECT_EQ(server_->hits(manifest_path("late")), 1);
  // A failed request is not kept: the next one tries again.
  publish("late", {{"base", base_bundle()}});
  EXPECT_TRUE(manifest_of("late").ok());
  EXPECT_EQ(server_->hits(manifest_path("late")), 2);
}

// When the app stops waiting for the service (its start's deadline), a manifest request
// that hangs is answered from the copy stored at an earlier start, or fails saying none is
// stored; later requests ask the network no more.
TEST_F(BundleManagerTest, AHangingManifestIsAnsweredFromTheStoredCopyWhenTheAppStopsWaiting) {
  ASSERT_TRUE(manifest_of("shop").ok());  // stores the copy
  bm().reset();
  server_->set(manifest_path("shop"), Answer{.stall = true});
  server_->set(manifest_path("other"), Answer{.stall = true});
  auto shop = bm().request_manifest(bm().base_of(folder_url("shop")));
  auto other = bm().request_manifest(bm().base_of(folder_url("other")));
  pump([] { return false; }, 0.2);
  ASSERT_FALSE(shop.done() || other.done());
  bm().stop_waiting_for_service();
  ASSERT_TRUE(shop.done() && other.done());
  EXPECT_TRUE(shop.value().ok()) << shop.value().error.message;
  EXPECT_TRUE(shop.value().stored);
  EXPECT_EQ(*bm().hash_of(bm().base_of(folder_url("shop")), "product"), hash_of(product_bundle(0)));
  EXPECT_FALSE(other.value().ok());
  EXPECT_NE(other.value().error.message.find("does not answer and no copy is stored"), std::string::npos)
      << other.value().error.message;
  const int asked = server_->total_hits();
  EXPECT_FALSE(wait(bm().request_manifest(bm().base_of(folder_url("late")))).ok());
  EXPECT_EQ(server_->total_hits(), asked);
}

// Offline, a stored manifest that is there but cannot be read is reported as such, with
// the reason, not as missing.
TEST_F(BundleManagerTest, ADamagedStoredManifestOfflineIsNamedWithItsReasonNotReportedMissing) {
  ASSERT_TRUE(manifest_of("shop").ok());
  const std::string address = folder_url("shop") + "Android/Android";
  const fs::path note = bm().cache().folder_for(address) / "note-manifest";
  ASSERT_TRUE(fs::exists(note));
  struct Case {
    const char* name;
    std::function<void()> damage;
    const char* says;
  };
  auto write = [&](const std::string& text) {
    fs::remove_all(note);
    FILE* f = std::fopen(note.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  };
  const Case cases[] = {
      {"garbage", [&] { write("\x01garbage{"); }, "stored"},
      {"deep JSON", [&] { write(std::string(100000, '[') + std::string(100000, ']')); }, "stored"},
      {"a folder", [&] { fs::remove_all(note), fs::create_directory(note); }, "is a folder"},
      {"a FIFO", [&] { fs::remove_all(note), ::mkfifo(note.c_str(), 0600); }, "not a regular file"},
      {"a ../ dependency",
       [&] { write(R"({"product": {"hash": "sha256-00", "dependencies": ["../x"]}})"); }, "stored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bm().reset();
    c.damage();
    bm().set_offline(true);
    auto outcome = wait(bm().request_manifest(bm().base_of(folder_url("shop"))));
    ASSERT_FALSE(outcome.ok());
    const std::string& m = outcome.error.message;
    EXPECT_NE(m.find("the data service does not answer and the stored copy cannot be read: "), std::string::npos) << m;
    EXPECT_NE(m.find(c.says), std::string::npos) << m;
    EXPECT_EQ(m.find("no copy is stored"), std::string::npos) << m;
  }
}

TEST_F(BundleManagerTest, LoadsAnAssetWithItsDependencyThroughTheVersionedCache) {
  ASSERT_TRUE(manifest_of("shop").ok());
  auto loaded = wait(bm().load_asset("product", "Product"));
  ASSERT_TRUE(loaded.ok()) << loaded.error.message;
  ASSERT_NE(loaded.asset, nullptr);
  EXPECT_EQ(loaded.asset->name(), "Product");
  auto base = bm().loaded("base");
  ASSERT_TRUE(base);
  // The product's field points into its dependency, which was read first.
  auto* probe = loaded.asset->get_component<RefProbe>();
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->material, base->materials[0]);

  sv::DownloadCache cache = bm().cache();
  EXPECT_TRUE(cache.is_cached(bundle_url("shop", "product"), hash_of(product_bundle(0))));
  EXPECT_TRUE(cache.is_cached(bundle_url("shop", "base"), hash_of(base_bundle())));
  EXPECT_EQ(server_->hits(bundle_path("shop", "product")), 1);
  EXPECT_EQ(server_->hits(bundle_path("shop", "base")), 1);

  // Loaded bundles stay loaded: asking again answers at once, with the same objects.
  auto again = bm().load_asset("product", "Product");
  ASSERT_TRUE(again.done());
  EXPECT_EQ(again.value().asset, loaded.asset);

  // Next start of the app: the manifest comes again, the bundles from the cache.
  bm().reset();
  ASSERT_TRUE(manifest_of("shop").ok());
  auto restarted = wait(bm().load_asset("product", "Product"));
  ASSERT_TRUE(restarted.ok()) << restarted.error.message;
  EXPECT_EQ(server_->hits(manifest_path("shop")), 2);
  EXPECT_EQ(server_->hits(bundle_path("shop", "product")), 1);
  EXPECT_EQ(server_->hits(bundle_path("shop", "base")), 1);

  // A bundle without the asset: an error naming both, the bundle itself still loaded.
  auto missing = wait(bm().load_asset("product", "Nope"));
  EXPECT_EQ(missing.error.kind, ErrorKind::not_found);
  EXPECT_NE(missing.error.message.find("Nope"), std::string::npos);
}

// A new version that reads but lacks the asset the app asks for must not replace the good
// copy cached before: that one is loaded, and stays the cached version.
TEST_F(BundleManagerTest, ANewVersionWithoutTheAskedAssetKeepsTheCopyCachedBefore) {
  ASSERT_TRUE(manifest_of("shop").ok());
  ASSERT_TRUE(wait(bm().load_asset("product", "Product")).ok());
  const std::string good = hash_of(product_bundle(0));
  // Published anew: valid glTF whose only asset is "Bracket".
  publish("shop", {{"base", base_bundle()}, {"product", base_bundle()}}, {{"product", {"base"}}});
  bm().reset();
  ASSERT_TRUE(manifest_of("shop").ok());
  sv::LogCapture log;
  auto r = wait(bm().load_asset("product", "Product"));
  ASSERT_TRUE(r.ok()) << r.error.message;
  EXPECT_EQ(r.asset->name(), "Product");
  EXPECT_TRUE(log.contains("has no asset \"Product\"; loading the copy cached earlier")) << log.text();
  bm().sync_cache_now();
  bm().poll();
  EXPECT_EQ(bm().cache().versions(bundle_url("shop", "product")), std::vector<std::string>{good});

  // The next start does not fetch the refused bytes again; a version that differs it does.
  const int fetched = server_->hits(bundle_path("shop", "product"));
  bm().reset();
  ASSERT_TRUE(manifest_of("shop").ok());
  auto next = wait(bm().load_asset("product", "Product"));
  ASSERT_TRUE(next.ok()) << next.error.message;
  EXPECT_EQ(server_->hits(bundle_path("shop", "product")), fetched);
  publish("shop", {{"base", base_bundle()}, {"product", product_bundle(2)}}, {{"product", {"base"}}});
  bm().reset();
  ASSERT_TRUE(manifest_of("shop").ok());
  auto fixed = wait(bm().load_asset("product", "Product"));
  ASSERT_TRUE(fixed.ok()) << fixed.error.message;
  EXPECT_EQ(server_->hits(bundle_path("shop", "product")), fetched + 1);
}

TEST_F(BundleManagerTest, BytesThatDoNotMatchTheManifestAreRefusedNotCachedAndRemembered) {
  publish("bad", {{"product", product_bundle(0)}}, {}, {{"product", hash_of(product_bundle(7))}});
  ASSERT_TRUE(manifest_of("bad").ok());
  sv::LogCapture log;
  auto r = wait(bm().load_asset("product", "Product"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.kind, ErrorKind::hash_mismatch);
  EXPECT_NE(r.error.message.find(hash_of(product_bundle(7))), std::string::npos) << r.error.message;
  EXPECT_TRUE(bm().cache().versions(bundle_url("bad", "product")).empty());
  for (const auto& f : data_files()) EXPECT_EQ(f.find(".part"), std::string::npos) << f;
  ASSERT_NE(bm().failure("product"), nullptr);

  // Remembered for the run: the repeat fails at once, without asking the service.
  auto repeat = bm().load_asset("product", "Product");
  ASSERT_TRUE(repeat.done());
  EXPECT_EQ(repeat.value().error.kind, ErrorKind::hash_mismatch);
  EXPECT_EQ(server_->hits(bundle_path("bad", "product")), 1);
}

TEST_F(BundleManagerTest, FailedDownloadsLeaveNothingAndFailAgainAtOnce) {
  const auto bytes = product_bundle(0);
  const std::string body(bytes.begin(), bytes.end());
  publish("f", {{"gone", bytes}, {"broken", bytes}, {"cut", bytes}, {"user", bytes}},
          {{"user", {"gone"}}});
  server_->remove(bundle_path("f", "gone"));  // 404
  server_->set(bundle_path("f", "broken"), Answer{500, "internal error"});
  server_->set(bundle_path("f", "cut"), Answer{200, body, body.size() / 2});
  ASSERT_TRUE(manifest_of("f").ok());

  struct Case {
    const char* bundle;
    ErrorKind kind;
    int status;
    const char* path_hit;  // the download that failed
  };
  const Case cases[] = {
      {"gone", ErrorKind::http_status, 404, "gone"},
      {"broken", ErrorKind::http_status, 500, "broken"},
      {"cut", ErrorKind::network, 0, "cut"},
      {"user", ErrorKind::http_status, 404, "gone"},  // a dependency that fails fails the asset
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundle);
    auto r = wait(bm().load_asset(c.bundle, "Product"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error.kind, c.kind) << r.error.message;
    if (c.status) {
      EXPECT_EQ(r.error.status, c.status);
    }
    EXPECT_NE(r.error.message.find(c.path_hit), std::string::npos) << r.error.message;
    const int hits = server_->hits(bundle_path("f", c.path_hit));
    auto repeat = bm().load_asset(c.bundle, "Product");
    ASSERT_TRUE(repeat.done());
    EXPECT_FALSE(repeat.value().ok());
    EXPECT_EQ(server_->hits(bundle_path("f", c.path_hit)), hits);
  }
  EXPECT_EQ(server_->hits(bundle_path("f", "user")), 0);  // never fetched: its dependency failed
  // No copy and no partial file anywhere in the cache.
  for (const char* b : {"gone", "broken", "cut", "user"})
    EXPECT_TRUE(bm().cache().versions(bundle_url("f", b)).empty()) << b;
  for (const auto& f : data_files()) EXPECT_EQ(f.find(".part"), std::string::npos) << f;
}

TEST_F(BundleManagerTest, NoServerAndAnUntrustedCertificateFailWithNothingCached) {
  // Nobody listening.
  const std::string gone = server_->base();
  sv::net::shutdown();
  server_.reset();
  bm().set_base_address(gone + "shop/");
  auto none = wait(bm().request_manifest());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error.kind, ErrorKind::network);
  EXPECT_NE(none.error.message.find("127.0.0.1"), std::string::npos) << none.error.message;
  auto no_manifest = bm().load_asset("product", "Product");
  ASSERT_TRUE(no_manifest.done());
  EXPECT_FALSE(no_manifest.value().ok());

  // A server whose certificate this client's CA did not sign.
  server_ = std::make_unique<ScriptedServer>(pki().trusted);
  publish("shop", {{"base", base_bundle()}, {"product", product_bundle(0)}}, {{"product", {"base"}}});
  auto options = bm().http_options();
  options.ca_bundle = pki().stranger.ca_cert.string();
  bm().set_http_options(options);
  auto refused = manifest_of("shop");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error.kind, ErrorKind::network);
  EXPECT_NE(refused.error.message.find("certificate"), std::string::npos) << refused.error.message;

  // Manifest through a trusted connection, then the bundles through an untrusted one.
  options.ca_bundle = pki().trusted.ca_cert.string();
  bm().set_http_options(options);
  ASSERT_TRUE(manifest_of("shop").ok());
  options.ca_bundle = pki().stranger.ca_cert.string();
  bm().set_http_options(options);
  auto r = wait(bm().load_asset("product", "Product"));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error.message.find("certificate"), std::string::npos) << r.error.message;
  EXPECT_TRUE(bundle_files().empty());
}

TEST_F(BundleManagerTest, NamesThatCouldLeaveTheirFolderAreRefusedBeforeAnythingIsTouched) {
  ASSERT_TRUE(manifest_of("shop").ok());
  const int hits = server_->total_hits();
  for (const char* name : {"..", "../shop/product", "a/b", "/etc/passwd", "a\\b", "", "."}) {
    SCOPED_TRACE(name);
    auto r = bm().load_asset(name, "Product");
    ASSERT_TRUE(r.done());
    EXPECT_EQ(r.value().error.kind, ErrorKind::refused_name) << r.value().error.message;
  }
  // A folder address that walks up.
  bm().set_base_address(server_->base() + "shop/../other/");
  auto up = bm().request_manifest();
  ASSERT_TRUE(up.done());
  EXPECT_EQ(up.value().error.kind, ErrorKind::refused_name);
  // A manifest naming a dependency outside the folder is refused as a whole.
  server_->set_file(manifest_path("evil"),
                    std::string(R"({"bundles": {"p": {"hash": "sha256-)") + std::string(64, 'a') +
                        R"(", "dependencies": ["../../x"]}}})");
  bm().set_base_address(folder_url("evil"));
  auto evil = wait(bm().request_manifest());
  EXPECT_FALSE(evil.ok());
  EXPECT_EQ(server_->total_hits(), hits + 1);  // only that manifest was asked for
  EXPECT_TRUE(bundle_files().empty());
}

}  // namespace

namespace {

// The download arrived, but no thread is to be had to check and store it: a failed load,
// reported through the load's outcome, not an exception out of the frame.
// The download's hash and write run on threads of their own beside the transfer; without
// them the same work is done once the transfer is complete, and the bundle loads and is
// cached all the same.
TEST_F(BundleManagerTest, NoThreadToHashADownloadOnStillLoadsAndCachesIt) {
  publish("t", {{"product", product_bundle(0)}});
  ASSERT_TRUE(manifest_of("t").ok());  // the network thread runs from here on
  sv::fail_next_thread_starts(1);
  auto r = wait(bm().load_asset("product", "Product"));
  ASSERT_TRUE(r.ok()) << r.error.message;
  EXPECT_EQ(r.asset->name(), "Product");
  EXPECT_TRUE(bm().cache().verify(bundle_url("t", "product"), hash_of(product_bundle(0))).ok());
  for (const auto& f : data_files()) EXPECT_EQ(f.find(".part"), std::string::npos) << f;
}

// A sync that cannot start its thread leaves the copies as they are, beside their older
// versions, and the next one makes them last.
TEST_F(BundleManagerTest, ASyncWithoutAThreadIsTriedAgain) {
  publish("s", {{"product", product_bundle(0)}});
  ASSERT_TRUE(manifest_of("s").ok());
  ASSERT_TRUE(wait(bm().load_asset("product", "Product")).ok());
  publish("s", {{"product", product_bundle(4)}});
  bm().reset();
  ASSERT_TRUE(manifest_of("s").ok());
  ASSERT_TRUE(wait(bm().load_asset("product", "Product")).ok());
  const std::string url = bundle_url("s", "product");
  EXPECT_EQ(bm().cache().versions(url).size(), 2u);
  sv::LogCapture log;
  sv::fail_next_thread_starts(1);
  bm().sync_cache();
  bm().poll();
  EXPECT_EQ(bm().cache().versions(url).size(), 2u);
  EXPECT_TRUE(log.contains("cannot start a thread")) << log.text();
  bm().sync_cache_now();
  EXPECT_EQ(bm().cache().versions(url), std::vector<std::string>{hash_of(product_bundle(4))});
}

}  // namespace

}  // namespace sv::app
