/*
 * Checks how JSON text becomes catalogue records, how the stored version follows the data folder,
 * and how the service configuration takes or refuses addresses and settings files. The record and
 * version tests turn text into a result that holds either a value or an error, and share nothing.
 * The AppManager and Config tests work on process-wide state, so they put it back: the first
 * resets the data folder in its last line, the others rely on their fixture. Refusals are checked
 * twice, by the error returned and by the earlier setting still being in place.
 */
#include <gtest/gtest.h>

#include "engine/assets/bundle_manager.h"

#include "app/catalogue/AppManager.h"
#include "app/catalogue/Config.h"
#include "app/catalogue/records.h"
#include "engine/assets/json_records.h"
#include "engine/assets/settings.h"
#include "engine/net/net.h"
#include "tests/catalogue/catalogue_test_util.h"

namespace sv::app {

namespace {

using cattest::TempDir;

// An empty object is a valid group: absent keys leave empty lists, an empty name and a null
// parentGroup, so a reader of the records needs no check for missing lists.
TEST(CatalogueRecords, GroupWithoutKeysHasEmptyLists) {
  auto g = sv::from_json_text<group>("{}");
  ASSERT_TRUE(g) << g.error().message;
  EXPECT_TRUE(g->groups.empty());
  EXPECT_TRUE(g->items.empty());
  EXPECT_EQ(g->name, "");
  EXPECT_EQ(g->parentGroup, nullptr);
}

// Nearly every text and number differs from its neighbours, so two keys landing in each other's
// fields would show. The unknown key holds an object with an array inside, which the reader has to
// skip as a whole without failing.
TEST(CatalogueRecords, EveryItemKeyLandsInItsField) {
  auto i = sv::from_json_text<item>(R"({
    "alignment": "vertical", "name": "Arm awning", "directory": "awnings/arm",
    "assetBundleName": "arm_bundle", "assetName": "ArmAwning", "imgName": "arm_pic",
    "width": true, "height": true, "minWidth": 150, "maxWidth": 600, "minHeight": 80, "maxHeight": 350,
    "textures": ["all", "t1"], "frameColors": ["RAL9006"], "innerColors": ["RAL7016", "RAL9010"],
    "innerTexture": true, "animation": true, "unknownKey": {"ignored": [1, 2]}
  })");
  ASSERT_TRUE(i) << i.error().message;
  EXPECT_EQ(i->alignment, "vertical");
  EXPECT_EQ(i->name, "Arm awning");
  EXPECT_EQ(i->directory, "awnings/arm");
  EXPECT_EQ(i->assetBundleName, "arm_bundle");
  EXPECT_EQ(i->assetName, "ArmAwning");
  EXPECT_EQ(i->imgName, "arm_pic");
  // The keys width and height are flags; the sizes themselves are in the min and max numbers.
  EXPECT_TRUE(i->width);
  EXPECT_TRUE(i->height);
  EXPECT_EQ(i->minWidth, 150);
  EXPECT_EQ(i->maxWidth, 600);
  EXPECT_EQ(i->minHeight, 80);
  EXPECT_EQ(i->maxHeight, 350);
  EXPECT_EQ(i->textures, (std::vector<std::string>{"all", "t1"}));
  EXPECT_EQ(i->frameColors, (std::vector<std::string>{"RAL9006"}));
  EXPECT_EQ(i->innerColors, (std::vector<std::string>{"RAL7016", "RAL9010"}));
  EXPECT_TRUE(i->innerTexture);
  EXPECT_TRUE(i->animation);
}

TEST(CatalogueRecords, AbsentItemKeysStayEmpty) {
  auto i = sv::from_json_text<item>(R"({"name": "x"})");
  ASSERT_TRUE(i);
  EXPECT_FALSE(i->width || i->height || i->innerTexture || i->animation);
  EXPECT_EQ(i->minWidth + i->maxWidth + i->minHeight + i->maxHeight, 0);
  EXPECT_TRUE(i->textures.empty() && i->frameColors.empty() && i->innerColors.empty());
  EXPECT_TRUE(i->directory.empty() && i->assetBundleName.empty() && i->assetName.empty());
}

// Order matters at each level because Sync checks and downloads models in the order of these
// lists. The root writes its items before its groups here; the catalogue in the Sync tests does it
// the other way round.
TEST(CatalogueRecords, NestedGroupsKeepFileOrder) {
  auto g = sv::from_json_text<group>(R"({"name": "root", "imgName": "r",
    "items": [{"name": "a"}],
    "groups": [{"name": "g1", "items": [{"name": "b"}, {"name": "c"}], "groups": [{"name": "g11"}]},
               {"name": "g2"}]})");
  ASSERT_TRUE(g) << g.error().message;
  EXPECT_EQ(g->imgName, "r");
  ASSERT_EQ(g->groups.size(), 2u);
  EXPECT_EQ(g->groups[0].name, "g1");
  ASSERT_EQ(g->groups[0].items.size(), 2u);
  EXPECT_EQ(g->groups[0].items[1].name, "c");
  EXPECT_EQ(g->groups[0].groups[0].name, "g11");
  EXPECT_EQ(g->groups[1].name, "g2");
}

TEST(CatalogueRecords, TextureRecordReadsBothKeys) {
  auto t = sv::from_json_text<texture>(R"({"name": "oak", "file": "oak.png"})");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->name, "oak");
  EXPECT_EQ(t->file, "oak.png");
}

// A missing key reads as 0 and is no error, a negative number is kept, other keys are ignored, and
// 7.0 passes because its value is whole.
TEST(VersionParse, ReadsTheVersionKey) {
  struct Case {
    const char* text;
    int version;
  };
  for (const Case& c : {Case{R"({"version":7})", 7}, Case{"{}", 0}, Case{R"({"version": -3, "other": "x"})", -3},
                        Case{R"({"version": 7.0})", 7}}) {
    auto v = Version::Parse(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().message;
    EXPECT_EQ(v->version, c.version) << c.text;
  }
}

// The refused texts cover an empty or cut-off answer, a root that is no object, a version of the
// wrong type, and text after the closing brace. 7.5 is no whole number, and 4294967296 is 2^32,
// too large for a 32-bit int, so it must be refused and not wrapped round to 0.
TEST(VersionParse, AnythingButAVersionAnswerIsTheReadersError) {
  for (const char* text : {"", "{", "{\"version\":7", "not json", R"({"version":"7"})", R"({"version":7.5})",
                           R"({"version":4294967296})", "[7]", "7", "null", "{} trailing"}) {
    auto v = Version::Parse(text);
    ASSERT_FALSE(v) << text;
    EXPECT_EQ(v.error().kind, sv::ErrorKind::parse) << text;
    EXPECT_FALSE(v.error().message.empty());
  }
}

// The value -1 is stored and read back like any other number. It has to stay distinct from the 0
// of a fresh installation, because Sync stores -1 when it finds no usable catalogue.
TEST(AppManagerTest, FreshInstallationReadsZeroAndSavedValuesPersist) {
  TempDir dir;
  sv::set_data_folder(dir.path() / "a");
  EXPECT_EQ(AppManager::Instance().GetAppVersion(), 0);
  ASSERT_TRUE(AppManager::Instance().SaveAppVersion(-1));
  EXPECT_EQ(AppManager::Instance().GetAppVersion(), -1);
  ASSERT_TRUE(AppManager::Instance().SaveAppVersion(12));

  // Another installation knows nothing of it; coming back reads it from the file again.
  sv::set_data_folder(dir.path() / "b");
  EXPECT_EQ(AppManager::Instance().GetAppVersion(), 0);
  sv::set_data_folder(dir.path() / "a");
  EXPECT_EQ(AppManager::Instance().GetAppVersion(), 12);
  // The version lies in the general settings under this key, so renaming the key would make
  // existing installations read 0 again.
  EXPECT_EQ(sv::settings().get_int("VERSION"), 12);
  EXPECT_EQ(&AppManager::Instance(), &AppManager::Instance());
  // The data folder is process-wide; left on dir, it would point later tests at this test's
  // folder.
  sv::set_data_folder({});
}

// The reset sits in the destructor because a failed ASSERT leaves the test body early, while the
// fixture is still destroyed.
class ConfigTest : public ::testing::Test {
 protected:
  ~ConfigTest() override { Config::Reset(); }
};

TEST_F(ConfigTest, AddressesFollowTheBaseAddress) {
  EXPECT_EQ(Config::wsUrl(), std::string(Config::kDefaultBaseAddress) + "v7/");
  EXPECT_EQ(Config::dlUrl(), std::string(Config::kDefaultBaseAddress) + "v7/data/");
  // The missing slash at the end is added, since wsUrl and dlUrl simply append to the base:
  // without it the result would be shadev7/. The address further down already ends in a slash and
  // gets no second one.
  ASSERT_TRUE(Config::SetBaseAddress("https://cdn.example.org:8443/shade"));
  EXPECT_EQ(Config::BaseAddress(), "https://cdn.example.org:8443/shade/");
  EXPECT_EQ(Config::wsUrl(), "https://cdn.example.org:8443/shade/v7/");
  EXPECT_EQ(Config::dlUrl(), "https://cdn.example.org:8443/shade/v7/data/");
  ASSERT_TRUE(Config::SetBaseAddress("http://127.0.0.1:5000/"));
  EXPECT_EQ(Config::wsUrl(), "http://127.0.0.1:5000/v7/");
}

// Plain http is refused for example.com although the test above sets it for 127.0.0.1. The other
// texts lack a scheme or host, use another scheme, or carry a query, fragment, user name or space.
// A base that differs from the default is set first, so the last check can tell an untouched
// setting from a reset one.
TEST_F(ConfigTest, RefusedAddressesLeaveTheSettingAlone) {
  ASSERT_TRUE(Config::SetBaseAddress("https://good.example/"));
  for (const char* url : {"", "ftp://h/", "good.example/", "https://", "https:///path", "https://h/?q=1",
                          "https://h/#frag", "https://user@h/", "http://example.com/", "https://h /", "http://:80/"}) {
    auto ok = Config::SetBaseAddress(url);
    ASSERT_FALSE(ok) << url;
    EXPECT_EQ(ok.error().kind, sv::ErrorKind::invalid) << url;
  }
  EXPECT_EQ(Config::BaseAddress(), "https://good.example/");
}

// One file feeds three places: the network limits, the limits of the bundle manager and the start
// deadline kept by Config. Each key gets its own number, so a value sent to the wrong limit would
// show.
TEST_F(ConfigTest, SettingsFileSetsTheLimitsAndRefusesNegativeOnes) {
  TempDir dir;
  cattest::write_text(dir.path() / "limits.json", R"({"connectTimeout": 3, "idleTimeout": 4.5, "requestTimeout": 0,
      "maxAnswerBytes": 1000, "maxFileBytes": 2000, "maxManifestBytes": 300, "maxBundleBytes": 400,
      "maxDependencyDepth": 2, "maxDependencyCount": 5, "maxJsonDepth": 40, "maxNodes": 60, "maxComponents": 70,
      "maxMeshInstances": 80, "maxModelBytes": 90, "startDeadline": 12.5})");
  ASSERT_TRUE(Config::LoadSettingsFile(dir.path() / "limits.json"));
  const auto net = sv::net::limits();
  EXPECT_EQ(net.connect_timeout_seconds, 3);
  EXPECT_EQ(net.idle_timeout_seconds, 4.5);
  // Zero is accepted here and stored as it is, unlike maxJsonDepth below, which refuses it.
  EXPECT_EQ(net.request_timeout_seconds, 0);
  EXPECT_EQ(net.max_body_bytes, 1000);
  EXPECT_EQ(net.max_file_bytes, 2000);
  const auto b = sv::BundleManager::instance().limits();
  EXPECT_EQ(b.max_manifest_bytes, 300);
  EXPECT_EQ(b.max_bundle_bytes, 400);
  EXPECT_EQ(b.max_dependency_depth, 2);
  EXPECT_EQ(b.max_dependency_count, 5);
  EXPECT_EQ(b.max_json_depth, 40);
  EXPECT_EQ(b.max_nodes, 60);
  EXPECT_EQ(b.max_components, 70);
  EXPECT_EQ(b.max_mesh_instances, 80);
  EXPECT_EQ(b.max_model_bytes, 90);
  EXPECT_EQ(Config::StartDeadline(), 12.5);
  // The nesting bound guards the stack: it cannot be lifted or set past what the readers take.
  for (const char* depth : {"0", "257", "-3"}) {
    cattest::write_text(dir.path() / "depth.json", std::string(R"({"maxJsonDepth": )") + depth + "}");
    auto refused = Config::LoadSettingsFile(dir.path() / "depth.json");
    ASSERT_FALSE(refused) << depth;
    EXPECT_NE(refused.error().message.find("maxJsonDepth"), std::string::npos) << refused.error().message;
  }
  // Still the 40 from limits.json after three refused files.
  EXPECT_EQ(sv::BundleManager::instance().limits().max_json_depth, 40);

  // The first key is valid and the second is not. The connect timeout must stay 3 and not become
  // 9, which shows that a file takes effect as a whole or not at all.
  cattest::write_text(dir.path() / "negative.json", R"({"connectTimeout": 9, "maxBundleBytes": -1})");
  auto bad = Config::LoadSettingsFile(dir.path() / "negative.json");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("maxBundleBytes"), std::string::npos) << bad.error().message;
  EXPECT_EQ(sv::net::limits().connect_timeout_seconds, 3);  // nothing changed

  // Reset has to reach the limits held outside Config too, otherwise one test's small limits would
  // stay in force for the next.
  Config::Reset();
  EXPECT_EQ(sv::net::limits().connect_timeout_seconds, sv::net::Limits{}.connect_timeout_seconds);
  EXPECT_EQ(sv::BundleManager::instance().limits().max_bundle_bytes, sv::BundleLimits{}.max_bundle_bytes);
  EXPECT_EQ(Config::StartDeadline(), Config::kDefaultStartDeadline);
}

// A relative caBundle is resolved against the folder of the settings file, not the working
// directory, so the file and its certificate can be moved together.
TEST_F(ConfigTest, SettingsFileSetsBaseAndCaRelativeToItself) {
  TempDir dir;
  cattest::write_text(dir.path() / "service.json",
                      R"({"baseAddress": "https://127.0.0.1:9443", "caBundle": "tls/ca.pem"})");
  ASSERT_TRUE(Config::LoadSettingsFile(dir.path() / "service.json"));
  EXPECT_EQ(Config::wsUrl(), "https://127.0.0.1:9443/v7/");
  EXPECT_EQ(Config::CaBundle(), (dir.path() / "tls/ca.pem").string());
  EXPECT_EQ(sv::net::ca_bundle(), Config::CaBundle());  // the HTTP clients trust it

  // A bad file changes nothing.
  cattest::write_text(dir.path() / "bad.json", R"({"baseAddress": "ftp://x/", "caBundle": "/other.pem"})");
  // The refused base address must also keep the caBundle beside it from being taken over.
  EXPECT_FALSE(Config::LoadSettingsFile(dir.path() / "bad.json"));
  EXPECT_FALSE(Config::LoadSettingsFile(dir.path() / "missing.json"));
  EXPECT_EQ(Config::wsUrl(), "https://127.0.0.1:9443/v7/");
  EXPECT_EQ(Config::CaBundle(), (dir.path() / "tls/ca.pem").string());

  Config::Reset();
  EXPECT_EQ(Config::BaseAddress(), Config::kDefaultBaseAddress);
  EXPECT_EQ(sv::net::ca_bundle(), "");
}

}  // namespace

}  // namespace sv::app
