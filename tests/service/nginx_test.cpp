// The production nginx config, run for real: it must answer the app as the data service does.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "apps/shadeview-service/data_service.h"
#include "tests/service/nginx_fixture.h"
#include "tests/service/service_test_util.h"

namespace {
namespace fs = std::filesystem;
using sv::test::Fetch;
using sv::test::https_get;
using sv::test::NginxServer;
using sv::test::TempDir;

// Planted in files that must not be served, so finding this text in a body shows a leak whatever
// the status says.
const std::string kSecret = "outside the root: never served";

// Reads the config from the source tree. A file that cannot be opened gives an empty string
// instead of an error, so a caller has to check for that before using the text.
std::string production_config() {
  std::ifstream in(SV_SOURCE_DIR "/service/nginx.conf");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class NginxTest : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from here, so without nginx no folder is filled and the test body does not
  // run. Otherwise the secret is planted once outside the root and twice inside it but outside
  // v7/, and the TLS files are made before nginx starts because its settings name them.
  void SetUp() override {
    if (sv::test::find_nginx().empty()) GTEST_SKIP() << "nginx is not installed (./run.sh installs it); skipping";
    sample_ = sv::test::make_sample_root(tmp_ / "root");
    sv::test::write_file(tmp_ / "secret.txt", kSecret);
    sv::test::write_file(tmp_ / "root/.hidden", kSecret);
    sv::test::write_file(tmp_ / "root/README.md", kSecret);
    auto tls = sv::service::ensure_local_ca(tmp_ / "tls");
    ASSERT_TRUE(tls) << tls.error().message;
    tls_ = *tls;
    fs::create_directories(tmp_ / "nginx");
    auto started = nginx_.start({tmp_ / "root", tls_, tmp_ / "nginx"});
    ASSERT_TRUE(started) << started.error().message;
  }

  // The path is appended as it stands, so it carries no leading slash. With as_is set, libcurl
  // sends "/../" unresolved.
  Fetch get(const std::string& path, bool as_is = false) const {
    return https_get(nginx_.base_url() + path, {tls_.ca_cert.string(), as_is});
  }

  // Members are destroyed in reverse order, so nginx_ goes first, while the folder with its root,
  // keys and work files still exists.
  TempDir tmp_{"sv-nginx"};
  sv::test::SampleRoot sample_;
  sv::service::TlsFiles tls_;
  NginxServer nginx_;
};

TEST_F(NginxTest, ServesTheVersionAnswerAndFilesOverValidatedTls) {
  Fetch version = get("v7/");
  ASSERT_TRUE(version.ok()) << version.error;
  EXPECT_EQ(version.status, 200);
  EXPECT_EQ(version.content_type, "application/json");
  auto json = nlohmann::json::parse(version.body);
  ASSERT_TRUE(json.is_object());
  EXPECT_EQ(json.size(), 1u);
  EXPECT_EQ(json["version"].get<int>(), 7);

  Fetch manifest = get("v7/data/shop/Android/Android");
  EXPECT_EQ(manifest.status, 200);
  EXPECT_EQ(manifest.content_type, "application/json");
  EXPECT_EQ(manifest.body, sample_.manifest_json);

  Fetch bundle = get("v7/data/shop/Android/awning.glb");
  EXPECT_EQ(bundle.status, 200);
  EXPECT_EQ(bundle.content_type, "model/gltf-binary");
  // The sample bundle has 300 * 1024 + 17 = 307217 bytes. Fetch starts content_length at -1, so an
  // answer without a length fails here too.
  EXPECT_EQ(bundle.content_length, static_cast<long long>(sample_.bundle.size()));
  EXPECT_TRUE(bundle.body == sample_.bundle);

  // No CA file is handed to libcurl here, so it falls back on its default trust store, which does
  // not know the CA made in SetUp.
  Fetch untrusted = https_get(nginx_.base_url() + "v7/", std::string());
  EXPECT_EQ(untrusted.code, CURLE_PEER_FAILED_VERIFICATION) << untrusted.error;
}

// Both servers of the same folder give the app the same answers, and neither gives away
// anything outside v7/.
TEST_F(NginxTest, AnswersAsTheDataServiceDoes) {
  // Serves the same root as nginx. Port 0 lets the system choose a free port.
  sv::service::DataService service({tmp_ / "root", "127.0.0.1", 0, tmp_ / "tls"});
  ASSERT_TRUE(service.start());
  struct Case {
    std::string path;
    bool as_is;
    bool refused;  // both refuse it, each in its own way
  };
  // Rows with as_is need it, or libcurl would resolve the dots before sending. The rows through
  // data/other lead to the existing shop manifest once their dots are decoded and resolved, so a
  // server that follows them would answer 200 and fail the test.
  const Case cases[] = {
      {"v7/", false, false},
      {"v7", false, false},
      {"v7/data/shop/Android/Android", false, false},
      {"v7/data/shop/Android/awning.glb", false, false},
      {"v7/data/shop/Android/missing.glb", false, false},
      {"v7/data/shop/Android/", false, false},
      {".hidden", false, false},
      {"v7/data/shop/Android/.hidden", false, false},
      {"../secret.txt", true, true},
      {"v7/../../secret.txt", true, true},
      {"%2e%2e/secret.txt", false, true},
      {"v7/%2e%2e/%2e%2e/secret.txt", false, true},
      {"..%2f..%2fsecret.txt", false, true},
      {"v7/data/other/%2E%2e/shop/Android/Android", false, true},
      {"v7/data/other/%2e%2E/shop/Android/Android", false, true},
      {"v7/data/other/.%2E/shop/Android/Android", false, true},
      {"v7/data/other/%2e/../shop/Android/Android", false, true},
      {"README.md", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Fetch from_nginx = get(c.path, c.as_is);
    Fetch from_service = https_get(service.base_url() + c.path, {service.ca_file(), c.as_is});
    // A failed transfer leaves status at 0. Without these two checks, two failures would compare
    // as equal answers.
    ASSERT_TRUE(from_nginx.ok()) << from_nginx.error;
    ASSERT_TRUE(from_service.ok()) << from_service.error;
    EXPECT_EQ(from_nginx.body.find(kSecret), std::string::npos);
    EXPECT_EQ(from_service.body.find(kSecret), std::string::npos);
    if (c.refused) {
      // The two servers may pick different error codes for these paths, so only the range is
      // checked and the exact comparison below is skipped.
      EXPECT_GE(from_nginx.status, 400);
      EXPECT_GE(from_service.status, 400);
      continue;
    }
    EXPECT_EQ(from_nginx.status, from_service.status);
    // Redirect and error pages are each server's own text, so type and body are compared just for
    // 200.
    if (from_service.status == 200) {
      EXPECT_EQ(from_nginx.content_type, from_service.content_type);
      EXPECT_TRUE(from_nginx.body == from_service.body);
    }
  }
}

// Works on the config text alone, so it runs even where nginx is not installed.
TEST(NginxConfig, RewritesEveryHostLineOfTheProductionConfig) {
  const std::string production = production_config();
  ASSERT_FALSE(production.empty());
  sv::test::NginxSettings s{"/tmp/r", sv::service::tls_files_in("/tmp/t"), "/tmp/w", 4321};
  auto config = sv::test::nginx_config_for_test(production, s);
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_NE(config->find("listen 127.0.0.1:4321 ssl"), std::string::npos);
  EXPECT_NE(config->find("root /tmp/r;"), std::string::npos);
  EXPECT_NE(config->find("ssl_certificate /tmp/t/server.pem;"), std::string::npos);
  EXPECT_NE(config->find("ssl_certificate_key /tmp/t/server.key;"), std::string::npos);
  EXPECT_NE(config->find("client_body_temp_path /tmp/w/"), std::string::npos);
  // A leftover path would have the test's nginx use the host's folders, and "[::]" would have it
  // listen on every IPv6 address instead of loopback.
  for (const char* host_path : {"/var/log", "/run/", "/srv/", "/etc/shadeview", "[::]"}) {
    SCOPED_TRACE(host_path);
    EXPECT_EQ(config->find(host_path), std::string::npos);
  }

  // A config that lost a line the rewrite needs is reported, not run with host paths.
  std::string no_root = production;
  // Swaps four characters for four, which turns the first root directive into an nginx comment and
  // leaves the rest of the text as it was.
  no_root.replace(no_root.find("root /"), 4, "#oot");
  auto refused = sv::test::nginx_config_for_test(no_root, s);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("root"), std::string::npos);
}

}  // namespace
