/*
 * Runs real data services on loopback over throwaway folders and checks what an HTTPS client gets
 * from them. The fixture fills a sample root, plants secrets around it and starts one service for
 * each of its tests, which then fetch paths and compare status, type and bytes with the sample.
 * The other tests call the publishing and content type functions directly, or build their own
 * services to control start, stop and reuse of the CA. Services ask for port 0 unless a test needs
 * a taken port, so a base URL has to be read after the start, and again after a restart.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "apps/shadeview-service/data_service.h"
#include "tests/service/service_test_util.h"

namespace {
namespace fs = std::filesystem;
using sv::ErrorKind;
using sv::service::DataService;
using sv::service::Options;
using sv::test::Fetch;
using sv::test::https_get;
using sv::test::TempDir;

const std::string kSecret = "outside the root: never served";

class DataServiceTest : public ::testing::Test {
 protected:
  // The root is filled before the start, since a service whose root is absent refuses to start.
  // The secret lies outside the root, in a hidden file in v7/ and beside v7/, so each kind of leak
  // has something to find.
  void SetUp() override {
    sample_ = sv::test::make_sample_root(root());
    sv::test::write_file(tmp_ / "secret.txt", kSecret);
    sv::test::write_file(root() / "v7/.hidden", kSecret);
    sv::test::write_file(root() / "README.md", kSecret);
    // A relative link target is resolved from the link's own folder: from root/v7, two steps up is
    // tmp_, where secret.txt lies.
    fs::create_symlink("../../secret.txt", root() / "v7/escape");
    service_ = std::make_unique<DataService>(Options{root(), "127.0.0.1", 0, tmp_ / "tls"});
    auto started = service_->start();
    ASSERT_TRUE(started) << started.error().message;
  }

  fs::path root() const { return tmp_ / "root"; }
  // base_url() ends in a slash, so paths are given without a leading one. A path that starts with
  // "/" reaches the server as "//...".
  Fetch get(const std::string& path, bool path_as_is = false) const {
    return https_get(service_->base_url() + path, {service_->ca_file(), path_as_is});
  }

  // Declared before service_ so that it is destroyed after it: the service stops while its folders
  // still exist.
  TempDir tmp_;
  sv::test::SampleRoot sample_;
  std::unique_ptr<DataService> service_;
};

TEST_F(DataServiceTest, VersionQueryAnswersAnObjectWithOneIntegerVersion) {
  EXPECT_EQ(service_->base_url(), "https://127.0.0.1:" + std::to_string(service_->port()) + "/");
  Fetch f = get("v7/");
  ASSERT_TRUE(f.ok()) << f.error;
  EXPECT_EQ(f.status, 200);
  EXPECT_EQ(f.content_type, "application/json");
  auto json = nlohmann::json::parse(f.body);
  ASSERT_TRUE(json.is_object());
  EXPECT_EQ(json.size(), 1u);
  // A version written as 7.0 or "7" fails here, though get<int>() would accept the first.
  ASSERT_TRUE(json["version"].is_number_integer());
  EXPECT_EQ(json["version"].get<int>(), 7);

  // The certificate also names localhost.
  Fetch by_name = https_get("https://localhost:" + std::to_string(service_->port()) + "/v7/",
                            service_->ca_file());
  ASSERT_TRUE(by_name.ok()) << by_name.error;
  EXPECT_EQ(by_name.body, sample_.version_json);
}

TEST_F(DataServiceTest, ServesFilesWholeWithTypeAndLength) {
  struct Case {
    std::string path;
    std::string body;
    std::string type;
  };
  const Case cases[] = {
      {"v7/data/shop/Android/Android", sample_.manifest_json, "application/json"},
      {"v7/data/shop/Android/awning.glb", sample_.bundle, "model/gltf-binary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Fetch f = get(c.path);
    ASSERT_TRUE(f.ok()) << f.error;
    EXPECT_EQ(f.status, 200);
    EXPECT_EQ(f.content_type, c.type);
    EXPECT_EQ(f.content_length, static_cast<long long>(c.body.size()));
    // Compared with == inside EXPECT_TRUE so that a failure prints the size and not some 300 KB of
    // binary data.
    EXPECT_TRUE(f.body == c.body) << "body of " << f.body.size() << " bytes differs";
  }
}

TEST_F(DataServiceTest, AnswersEachPathWithItsStatusAndNeverLeavesTheRoot) {
  struct Case {
    std::string path;
    bool as_is;
    long status;
  };
  // Paths that are well formed but absent or not public get 404, while dot segments, backslashes,
  // a leading slash and NUL get 400. "v7/./index.json" would lead to a public file and is still
  // refused: the form of the path decides, not its target.
  const Case cases[] = {
      {"v7/data/shop/Android/missing.glb", false, 404},
      {"v7/data/nowhere/Android/Android", false, 404},
      {"v7/data/", false, 404},  // a folder without index.json is not listed
      {"v7", false, 301},
      {"v7/.hidden", false, 404},
      {"README.md", false, 404},  // only v7/ is public
      {"v7/escape", false, 404},  // a symbolic link out of the root
      {"../secret.txt", true, 400},
      {"v7/../../secret.txt", true, 400},
      {"v7/./index.json", true, 400},
      {"%2e%2e/secret.txt", false, 400},
      {"v7/%2E%2E/%2e%2e/secret.txt", false, 400},
      {"%2e%2e%2fsecret.txt", false, 400},
      {"..%2f..%2fsecret.txt", false, 400},
      {"%252e%252e/secret.txt", false, 400},  // encoded twice
      {"v7/..%5c..%5csecret.txt", false, 400},
      {"/" + (tmp_ / "secret.txt").string().substr(1), true, 400},  // "//tmp/.../secret.txt"
      {"%2F" + (tmp_ / "secret.txt").string().substr(1), false, 400},
      {"v7/index.json%00", false, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Fetch f = get(c.path, c.as_is);
    ASSERT_TRUE(f.ok()) << f.error;
    EXPECT_EQ(f.status, c.status);
    // Checked for each status, since an error page could carry the text as well.
    EXPECT_EQ(f.body.find(kSecret), std::string::npos);
  }
  // libcurl reports the redirect target as an absolute URL, so this holds whether the server sends
  // a relative or an absolute Location.
  EXPECT_EQ(get("v7").location, service_->base_url() + "v7/");
}

TEST_F(DataServiceTest, PublishedFilesAreServedOnTheNextRequest) {
  // Another seed and 1000 more bytes, so an answer with the old content or the old length shows
  // up.
  const std::string changed = sv::test::binary_bytes(sample_.bundle.size() + 1000, 2);
  ASSERT_TRUE(service_->publish("v7/data/shop/Android/awning.glb", changed));
  // The sample has no garden folder, so publishing has to create the folders on the way.
  ASSERT_TRUE(service_->publish("v7/data/garden/Android/Android", "{}"));
  EXPECT_TRUE(get("v7/data/shop/Android/awning.glb").body == changed);
  EXPECT_EQ(get("v7/data/garden/Android/Android").body, "{}");
  // Written through a rename: no temporary file is left beside the bundle.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root() / "v7/data/shop/Android")) names.push_back(e.path().filename());
  // directory_iterator gives no fixed order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Android", "awning.glb"}));
}

// Each name must be refused by its form or by where it leads, before anything is written.
TEST(PublishFile, RefusesNamesThatLeaveTheRoot) {
  TempDir tmp;
  fs::create_directories(tmp / "root/v7");
  // Leads from v7/ back to the folder above the root, so "v7/up/x" has no dots in it and would
  // still write tmp/x.
  fs::create_symlink(tmp.path(), tmp / "root/v7/up");
  for (std::string name : {"../x", "v7/../../x", "/x", "v7/", "", "a\\..\\x", "v7/up/x", ".x"}) {
    SCOPED_TRACE(name);
    auto published = sv::service::publish_file(tmp / "root", name, "bytes");
    ASSERT_FALSE(published);
    EXPECT_EQ(published.error().kind, ErrorKind::refused_name);
  }
  // "../x", "v7/../../x" and "v7/up/x" would all end up at this one path.
  EXPECT_FALSE(fs::exists(tmp / "x"));
  EXPECT_FALSE(fs::exists(tmp / "root/.x"));
}

TEST(ContentType, FollowsTheNameAndKnowsTheManifest) {
  using sv::service::content_type_for;
  EXPECT_EQ(content_type_for("v7/index.json"), "application/json");
  // The manifest has no extension, so its place tells it apart: Android inside a folder Android is
  // JSON, while the next line's Android inside shop is plain bytes, even with an Android folder
  // higher up.
  EXPECT_EQ(content_type_for("v7/data/shop/Android/Android"), "application/json");
  EXPECT_EQ(content_type_for("v7/data/Android/shop/Android"), "application/octet-stream");
  // The extension is matched without regard to case.
  EXPECT_EQ(content_type_for("v7/data/shop/Android/awning.GLB"), "model/gltf-binary");
  EXPECT_EQ(content_type_for("v7/data/shop/Android/awning"), "application/octet-stream");
  // A name that is just a dot and a word counts as having no extension.
  EXPECT_EQ(content_type_for("v7/data/shop/Android/.json"), "application/octet-stream");
}

// Twelve threads with four downloads each make 48 transfers of 307217 bytes. The threads only read
// the fixture and count failures in an atomic, which is judged on the main thread.
TEST_F(DataServiceTest, ConcurrentDownloadsEachGetTheWholeBundle) {
  std::atomic<int> bad{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 12; ++t) {
    clients.emplace_back([&] {
      for (int i = 0; i < 4; ++i) {
        Fetch f = get("v7/data/shop/Android/awning.glb");
        if (!f.ok() || f.status != 200 || f.body != sample_.bundle) ++bad;
      }
    });
  }
  // Every thread is joined before the count is read; destroying a joinable thread would also end
  // the program.
  for (auto& c : clients) c.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST_F(DataServiceTest, ClientsThatDoNotTrustTheLocalCaAreRefused) {
  // A second CA made by the same function, so a refusal shows that the client checks which CA
  // signed the certificate.
  TempDir other;
  auto other_ca = sv::service::ensure_local_ca(other / "tls");
  ASSERT_TRUE(other_ca);
  const std::string url = service_->base_url() + "v7/";
  for (const std::string& ca : {other_ca->ca_cert.string(), std::string()}) {
    SCOPED_TRACE(ca.empty() ? "system trust store" : "another local CA");
    Fetch f = https_get(url, ca);
    EXPECT_EQ(f.code, CURLE_PEER_FAILED_VERIFICATION) << f.error;
    // The handshake fails before a request is sent, so no byte of the answer may arrive.
    EXPECT_TRUE(f.body.empty());
  }
}

TEST(DataService, ReusesItsCaOnTheNextStartAndRestarts) {
  TempDir tmp;
  auto sample = sv::test::make_sample_root(tmp / "root");
  const Options options{tmp / "root", "127.0.0.1", 0, tmp / "tls"};
  std::string ca, server_cert;
  {
    // The inner scope destroys the first service before the second one is built on the same
    // folders.
    DataService first(options);
    ASSERT_TRUE(first.start());
    ca = sv::test::read_file(first.ca_file());
    server_cert = sv::test::read_file(first.tls_files().server_cert);
    ASSERT_FALSE(ca.empty());
  }
  // Kept outside the tls folder, so a CA rewritten by the second start could not replace it and
  // let the fetch below pass.
  sv::test::write_file(tmp / "trusted-ca.pem", ca);  // what an app kept from the first run

  DataService second(options);
  ASSERT_TRUE(second.start());
  EXPECT_EQ(sv::test::read_file(second.ca_file()), ca);
  EXPECT_EQ(sv::test::read_file(second.tls_files().server_cert), server_cert);
  EXPECT_EQ(https_get(second.base_url() + "v7/", (tmp / "trusted-ca.pem").string()).body, sample.version_json);

  second.stop();
  EXPECT_FALSE(second.running());
  // Stopping gives the port up, and the next start may get another, so the base URL is asked for
  // again below.
  EXPECT_EQ(second.port(), 0);
  ASSERT_TRUE(second.start());
  EXPECT_EQ(https_get(second.base_url() + "v7/", second.ca_file()).body, sample.version_json);
}

TEST(DataService, StopDoesNotWaitForIdleKeepAliveConnections) {
  TempDir tmp;
  sv::test::make_sample_root(tmp / "root");
  Options options{tmp / "root", "127.0.0.1", 0, tmp / "tls"};
  // Four times the 30 seconds the test waits, so a stop that waits for the connection to expire
  // cannot pass.
  options.keep_alive_seconds = 120;
  DataService service(options);
  ASSERT_TRUE(service.start());
  // A client that keeps its connection open after a request, as libcurl's pool does.
  CURL* curl = curl_easy_init();
  std::string url = service.base_url() + "v7/";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, service.ca_file().c_str());
  // Returning the full count tells libcurl the data was taken. The plus turns the lambda into a
  // plain function pointer, which the variadic curl_easy_setopt needs.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
  ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
  // Waiting out the keep-alive would take two minutes: a hang, not slowness.
  auto stopped = std::async(std::launch::async, [&] { service.stop(); });
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // After a timeout above, this still waits for stop() to end, because the task holds a reference
  // to the service.
  stopped.wait();
  EXPECT_FALSE(service.running());
  // The connection is gone and nothing listens: the next request on the handle fails.
  EXPECT_NE(curl_easy_perform(curl), CURLE_OK);
  // Cleanup comes last because it closes the handle's connections; done earlier, it would end the
  // idle connection the test depends on.
  curl_easy_cleanup(curl);
}

TEST(DataService, StartSaysWhatFailed) {
  TempDir tmp;
  DataService no_root({tmp / "absent", "127.0.0.1", 0, tmp / "tls"});
  auto r = no_root.start();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::not_found);
  EXPECT_NE(r.error().message.find((tmp / "absent").string()), std::string::npos);

  sv::test::make_sample_root(tmp / "root");
  DataService first({tmp / "root", "127.0.0.1", 0, tmp / "tls"});
  ASSERT_TRUE(first.start());
  // Starting a running service is an error and must leave it running, which the last check of the
  // test confirms.
  auto again = first.start();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ErrorKind::invalid);

  // Asks for the very port the first service holds, so the bind has to fail.
  DataService same_port({tmp / "root", "127.0.0.1", first.port(), tmp / "tls"});
  auto busy = same_port.start();
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().kind, ErrorKind::network);
  EXPECT_NE(busy.error().message.find(std::to_string(first.port())), std::string::npos);
  EXPECT_TRUE(https_get(first.base_url() + "v7/", first.ca_file()).ok());
}

}  // namespace
