// The bundle manager against a service that publishes bad bundles, oversized answers,
// endless dependency chains, and a cache damaged on disk: the good copy is never lost.
#include <gtest/gtest.h>

#include <thread>

#include <chrono>

#include <algorithm>

#include <fstream>

#include "engine/assets/bundle.h"
#include "engine/core/log.h"
#include "tests/bundles/bundle_fixture.h"

namespace sv::app {

using namespace bundletest;
using sv::ErrorKind;

namespace {

class HostileBundles : public BundleFixture {
 protected:
  void SetUp() override {
    BundleFixture::SetUp();
    publish("shop", {{"base", base_bundle()}, {"product", product_bundle(0)}}, {{"product", {"base"}}});
  }
  void TearDown() override {
    bm().set_limits({});
    BundleFixture::TearDown();
  }
  sv::BundleManager& bm() { return sv::BundleManager::instance(); }
  std::string base(const std::string& folder) const { return sv::BundleManager::base_of(folder_url(folder)); }

  // A fresh start of the app: the manager forgets the run, the cache stays.
  sv::AssetOutcome load_in_new_run(const std::string& folder, const std::string& bundle, const std::string& asset) {
    bm().reset();
    auto m = wait(bm().request_manifest(base(folder)));
    EXPECT_TRUE(m.ok()) << m.error.message;
    return wait(bm().load_asset(base(folder), bundle, asset));
  }
  int amount_of(const sv::AssetOutcome& a) {
    if (!a.ok()) return -1;
    auto* p = a.asset->get_component<RefProbe>();
    return p ? static_cast<int>(p->amount) : -2;
  }
  // The bytes of the cached copies of a bundle, by hash.
  std::vector<std::string> versions(const std::string& folder, const std::string& bundle) {
    return bm().cache().versions(bundle_url(folder, bundle));
  }
  void republish_product(Answer answer, const std::string& manifest_hash, std::uint64_t size) {
    server_->set(bundle_path("shop", "product"), answer);
    sv::Manifest m;
    ASSERT_TRUE(m.add("base", {hash_of(base_bundle()), base_bundle().size(), {}}).ok());
    ASSERT_TRUE(m.add("product", {manifest_hash, size, {"base"}}).ok());
    server_->set_file(manifest_path("shop"), m.to_json());
  }
};

std::string text_of(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }
std::string hash_of_text(const std::string& s) { return sv::content_hash(sv::sha256(s)); }

TEST_F(HostileBundles, ABadNewVersionNeverCostsTheGoodCachedOne) {
  const auto good = product_bundle(0);
  const auto next = product_bundle(7);
  const std::string truncated = text_of(next).substr(0, next.size() / 2);
  std::string flipped = text_of(next);
  flipped[flipped.size() / 3] ^= 0x40;
  std::string glb_garbage = text_of(next);
  std::fill(glb_garbage.begin() + 20, glb_garbage.begin() + 200, '{');  // a GLB whose JSON is nonsense
  struct Case {
    const char* name;
    Answer answer;
    std::string manifest_hash;  // what the service claims
    std::uint64_t size;
  };
  const Case cases[] = {
      // Bytes that match the published hash, so they pass the cache's check, but do not read.
      {"matching hash, not a bundle", Answer{200, "definitely not a glb"}, hash_of_text("definitely not a glb"), 20},
      {"matching hash, half a bundle", Answer{200, truncated}, hash_of_text(truncated), truncated.size()},
      {"matching hash, broken JSON chunk", Answer{200, glb_garbage}, hash_of_text(glb_garbage), glb_garbage.size()},
      {"bytes that miss the hash", Answer{200, flipped}, hash_of(next), next.size()},
      {"gone from the service", Answer{404, "not found"}, hash_of(next), next.size()},
      {"connection cut mid-body", Answer{200, text_of(next), next.size() / 2}, hash_of(next), next.size()},
      {"larger than the manifest says", Answer{200, text_of(next) + std::string(5000, 'x'), std::string::npos, true},
       hash_of(next), next.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    publish("shop", {{"base", base_bundle()}, {"product", good}}, {{"product", {"base"}}});
    ASSERT_TRUE(bm().cache().clear().ok());
    auto first = load_in_new_run("shop", "product", "Product");
    ASSERT_TRUE(first.ok()) << first.error.message;
    ASSERT_EQ(versions("shop", "product"), std::vector<std::string>{hash_of(good)});

    republish_product(c.answer, c.manifest_hash, c.size);
    auto second = load_in_new_run("shop", "product", "Product");
    ASSERT_TRUE(second.ok()) << "the product no longer loads: " << second.error.message;
    EXPECT_EQ(amount_of(second), 0) << "not the good copy";
    EXPECT_EQ(versions("shop", "product"), std::vector<std::string>{hash_of(good)});
    // The next start still has it, and does not call the bad version cached.
    bm().reset();
    ASSERT_TRUE(wait(bm().request_manifest(base("shop"))).ok());
    auto cached = bm().is_cached(base("shop"), "product");
    ASSERT_TRUE(cached.ok()) << cached.error().message;
    EXPECT_FALSE(*cached);
    auto third = wait(bm().load_asset(base("shop"), "product", "Product"));
    EXPECT_EQ(amount_of(third), 0);
    for (const auto& f : data_files()) EXPECT_EQ(f.find(".part"), std::string::npos) << f;
  }
}

TEST_F(HostileBundles, AGoodNewVersionReplacesTheOldOnceItHasBeenRead) {
  ASSERT_TRUE(load_in_new_run("shop", "product", "Product").ok());
  publish("shop", {{"base", base_bundle()}, {"product", product_bundle(3)}}, {{"product", {"base"}}});
  auto next = load_in_new_run("shop", "product", "Product");
  EXPECT_EQ(amount_of(next), 3);
  // Until the cache is synced a power cut may cost the new copy: the old one stays beside
  // it, and goes once the burst of downloads is over and the sync is done.
  std::vector<std::string> both{hash_of(product_bundle(0)), hash_of(product_bundle(3))};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(versions("shop", "product"), both);
  const auto deadline = std::chrono::steady_clock::now() + sv::BundleManager::kSyncDelay + std::chrono::seconds(10);
  while (versions("shop", "product").size() > 1 && std::chrono::steady_clock::now() < deadline) {
    bm().poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(versions("shop", "product"), std::vector<std::string>{hash_of(product_bundle(3))});
}

TEST_F(HostileBundles, DamagedCachedCopiesAreFoundAndDownloadedAgain) {
  enum Damage { flip_bit, empty_file, unreadable_folder_entry };
  for (Damage damage : {flip_bit, empty_file, unreadable_folder_entry}) {
    SCOPED_TRACE(damage);
    ASSERT_TRUE(bm().cache().clear().ok());
    ASSERT_TRUE(load_in_new_run("shop", "product", "Product").ok());
    const auto path = *bm().cache().path_for(bundle_url("shop", "product"), hash_of(product_bundle(0)));
    std::string bytes = text_of(product_bundle(0));
    if (damage == flip_bit) bytes[bytes.size() / 2] ^= 1;
    if (damage == empty_file) bytes.clear();
    if (damage == unreadable_folder_entry) {
      fs::remove(path);
      fs::create_directory(path);  // a folder where the copy should be
    } else {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    const int hits = server_->hits(bundle_path("shop", "product"));

    // The start's cache test notices, so the start downloads it again...
    bm().reset();
    ASSERT_TRUE(wait(bm().request_manifest(base("shop"))).ok());
    auto cached = bm().is_cached(base("shop"), "product");
    EXPECT_TRUE(!cached.ok() || !*cached) << "damaged copy reported cached";
    // ...and a placement that skips the test repairs it too.
    auto loaded = wait(bm().load_asset(base("shop"), "product", "Product"));
    ASSERT_TRUE(loaded.ok()) << loaded.error.message;
    EXPECT_EQ(server_->hits(bundle_path("shop", "product")), hits + 1);
    auto intact = bm().is_cached(base("shop"), "product");
    ASSERT_TRUE(intact.ok()) << intact.error().message;
    EXPECT_TRUE(*intact);
  }
}

TEST_F(HostileBundles, TheJsonNestingBoundIsASettingAndIsNeverLifted) {
  struct Case {
    int setting;
    std::string refusal;  // empty: the bundle loads
  };
  const Case cases[] = {
      {3, "deeper than 3"},
      {sv::BundleLimits{}.max_json_depth, ""},
      {0, "deeper than 1"},  // 0 lifts other limits; this one stays bounded
      {1 << 30, ""},         // held to the deepest the readers take, which a model is far from
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    sv::BundleLimits limits;
    limits.max_json_depth = c.setting;
    bm().set_limits(limits);
    auto got = load_in_new_run("shop", "product", "Product");
    if (c.refusal.empty()) {
      EXPECT_TRUE(got.ok()) << got.error.message;
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_NE(got.error.message.find(c.refusal), std::string::npos) << got.error.message;
    }
  }
}

TEST_F(HostileBundles, AnswersAreBoundedByTheManifestAndTheSettings) {
  // A bundle answer with no length that would run on: the manifest's size ends it.
  const std::string endless(3 << 20, 'z');
  server_->set(bundle_path("shop", "product"), Answer{200, endless, std::string::npos, true});
  auto big = load_in_new_run("shop", "product", "Product");
  ASSERT_FALSE(big.ok());
  EXPECT_NE(big.error.message.find("larger than " + std::to_string(product_bundle(0).size()) + " bytes"),
            std::string::npos)
      << big.error.message;

  // Without a size in the manifest, the setting is the bound.
  sv::BundleLimits limits;
  limits.max_bundle_bytes = 1 << 20;
  bm().set_limits(limits);
  republish_product(Answer{200, endless, std::string::npos, true}, hash_of(product_bundle(0)), 0);
  auto unsized = load_in_new_run("shop", "product", "Product");
  ASSERT_FALSE(unsized.ok());
  EXPECT_NE(unsized.error.message.find("larger than 1048576 bytes"), std::string::npos) << unsized.error.message;

  // A manifest answer past its bound.
  limits.max_manifest_bytes = 1000;
  bm().set_limits(limits);
  server_->set(manifest_path("huge"), Answer{200, "{\"bundles\": {}, \"pad\": \"" + std::string(5000, ' ') + "\"}",
                                             std::string::npos, true});
  bm().reset();
  auto m = wait(bm().request_manifest(base("huge")));
  ASSERT_FALSE(m.ok());
  EXPECT_NE(m.error.message.find("larger than 1000 bytes"), std::string::npos) << m.error.message;
  for (const auto& f : data_files()) EXPECT_EQ(f.find(".part"), std::string::npos) << f;
}

TEST_F(HostileBundles, DependencyChainsAreBoundedAndStopAtTheFirstFailure) {
  // 2000 bundles in a chain, none of them served.
  auto chain_manifest = [](int length, bool fan) {
    sv::Manifest m;
    const std::string h = "sha256-" + std::string(64, 'a');
    for (int i = 0; i < length; ++i) {
      std::vector<std::string> deps;
      if (fan && i == 0)
        for (int j = 1; j < length; ++j) deps.push_back("d" + std::to_string(j));
      if (!fan && i + 1 < length) deps.push_back("d" + std::to_string(i + 1));
      EXPECT_TRUE(m.add("d" + std::to_string(i), {h, 10, deps}).ok());
    }
    return m.to_json();
  };
  struct Case {
    const char* name;
    std::string manifest;
    const char* says;
  };
  const Case cases[] = {
      {"a chain 2000 deep", chain_manifest(2000, false), "deep"},
      {"2000 direct dependencies", chain_manifest(2000, true), "dependencies"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->set_file(manifest_path("deep"), c.manifest);
    bm().reset();
    ASSERT_TRUE(wait(bm().request_manifest(base("deep"))).ok());
    const int before = server_->total_hits();
    auto r = wait(bm().load_asset(base("deep"), "d0", "D"));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error.message.find(c.says), std::string::npos) << r.error.message;
    EXPECT_EQ(server_->total_hits(), before) << "requests sent for a load refused up front";
  }
  // Within the bounds, the first failure ends the load and the rest is never asked for.
  sv::BundleLimits roomy;
  roomy.max_dependency_depth = 100;
  roomy.max_dependency_count = 100;
  bm().set_limits(roomy);
  server_->set_file(manifest_path("deep"), chain_manifest(60, false));
  bm().reset();
  ASSERT_TRUE(wait(bm().request_manifest(base("deep"))).ok());
  const int before = server_->total_hits();
  auto r = wait(bm().load_asset(base("deep"), "d0", "D"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.kind, ErrorKind::http_status) << r.error.message;
  loop_->run_frames(30, 1.0f / 60);
  EXPECT_LE(server_->total_hits() - before, 3) << "kept asking after the first failure";
}

TEST_F(HostileBundles, AFolderWithoutAnAnswerIsAskedOnceAndOfflineNothingIsAsked) {
  ASSERT_TRUE(load_in_new_run("shop", "product", "Product").ok());  // keeps shop's manifest
  // No answer and nothing stored: each further request fails at once instead of waiting
  // out another time-out.
  server_->set(manifest_path("gone"), Answer{503, "down"});
  bm().reset();
  for (int i = 0; i < 3; ++i) {
    auto m = wait(bm().request_manifest(base("gone")));
    ASSERT_FALSE(m.ok());
    EXPECT_TRUE(m.error.no_answer || m.error.kind == ErrorKind::http_status) << m.error.message;
  }
  EXPECT_EQ(server_->hits(manifest_path("gone")), 1);

  // Offline: stored manifests and cached bundles serve, and the network is not asked.
  bm().reset();
  bm().set_offline(true);
  const int before = server_->total_hits();
  auto shop = wait(bm().request_manifest(base("shop")));
  ASSERT_TRUE(shop.ok()) << shop.error.message;
  EXPECT_TRUE(shop.stored);
  auto other = wait(bm().request_manifest(base("other")));
  ASSERT_FALSE(other.ok());
  EXPECT_TRUE(other.error.no_answer);
  EXPECT_NE(other.error.message.find("no copy is stored"), std::string::npos) << other.error.message;
  auto product = wait(bm().load_asset(base("shop"), "product", "Product"));
  EXPECT_TRUE(product.ok()) << product.error.message;
  EXPECT_EQ(server_->total_hits(), before);
  bm().reset();
  EXPECT_FALSE(bm().offline());
}

TEST_F(HostileBundles, WithoutTheServiceTheStoredManifestAndCachedBundlesServe) {
  ASSERT_TRUE(load_in_new_run("shop", "product", "Product").ok());
  const std::string shop = base("shop");
  for (const char* how : {"server error", "no server"}) {
    SCOPED_TRACE(how);
    if (std::string(how) == "server error") {
      server_->set(manifest_path("shop"), Answer{503, "down for maintenance"});
    } else {
      sv::net::shutdown();
      server_.reset();
    }
    bm().reset();
    auto m = wait(bm().request_manifest(shop));
    ASSERT_TRUE(m.ok()) << m.error.message;
    EXPECT_TRUE(m.stored);
    EXPECT_FALSE(m.downloaded);
    auto cached = bm().is_cached(shop, "product");
    ASSERT_TRUE(cached.ok());
    EXPECT_TRUE(*cached);
    auto a = wait(bm().load_asset(shop, "product", "Product"));
    ASSERT_TRUE(a.ok()) << a.error.message;
  }
  // An answer that says no (the folder is gone) is not covered up by the stored copy.
  server_ = std::make_unique<ScriptedServer>(pki().trusted);
  const std::string gone = sv::BundleManager::base_of(server_->base() + "shop/");
  bm().reset();
  EXPECT_FALSE(wait(bm().request_manifest(gone)).ok());
}

TEST_F(HostileBundles, FolderAddressesWithDotSegmentsInAnySpellingAreRefused) {
  for (const char* seg : {"..", ".", "%2e%2e", "%2E%2E", "%2E%2e", "%2e%2E", ".%2E", "%2e.", "%2E", "%2F..",
                          "a%2Fb", "a%5Cb", "%00", "%zz", "%2"}) {
    SCOPED_TRACE(seg);
    const std::string b = sv::BundleManager::base_of(server_->base() + "shop/" + seg + "/other/");
    auto m = bm().request_manifest(b);
    ASSERT_TRUE(m.done());
    EXPECT_EQ(m.value().error.kind, ErrorKind::refused_name) << m.value().error.message;
  }
  // Escapes that stay inside are fine.
  auto ok = wait(bm().request_manifest(sv::BundleManager::base_of(server_->base() + "sh%6Fp/")));
  EXPECT_TRUE(ok.ok()) << ok.error.message;
}

}  // namespace

}  // namespace sv::app
