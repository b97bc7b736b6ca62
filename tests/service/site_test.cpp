// The web app's files beside the data: served from their own flat folder with the headers a
// threaded page needs (cross-origin isolation), their types, and a year's cache only for the
// names that carry their content hash.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "apps/shadeview-service/data_service.h"
#include "tests/service/service_test_util.h"

namespace {
namespace fs = std::filesystem;
using sv::service::DataService;
using sv::service::Options;
using sv::test::TempDir;

// A status of 0 means the transfer failed. Headers are kept as one text so that a test can look
// for whole lines in it.
struct Answer {
  long status = 0;
  std::string headers;  // lower-cased
  std::string body;
};

// Used for the body and for the headers alike. It must return the full count, as libcurl takes any
// other number for an error and aborts the transfer.
size_t keep(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Reports no transfer error of its own: status stays 0, so a caller's check of the status fails.
Answer get(const std::string& url, const std::string& ca) {
  Answer a;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keep);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &a.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, keep);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &a.headers);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 20L);
  if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.status);
  curl_easy_cleanup(c);
  // Header names may come in any case, so everything is lowered, values included, and expected
  // strings have to be lower-case. The cast to unsigned char keeps std::tolower defined for bytes
  // above 127.
  for (char& ch : a.headers) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return a;
}

class SiteTest : public ::testing::Test {
 protected:
  // Puts good names, a name with a hash that is too short, a file in a subfolder and a link out of
  // the folder side by side, so that each rule has a file that exists to be tested on.
  void SetUp() override {
    sv::test::make_sample_root(tmp_ / "root");
    sv::test::write_file(site() / "index.html", "<!doctype html>");
    sv::test::write_file(site() / "sw.js", "// worker");
    sv::test::write_file(site() / "shadeview.0123456789ab.wasm", "wasm bytes");
    sv::test::write_file(site() / "shadeview.worker.0123456789ab.js", "// thread");
    sv::test::write_file(site() / "shadeview.0123456789.js", "// ten digits: not a content hash");
    sv::test::write_file(site() / "deeper/shadeview.0123456789ab.js", "// below the folder");
    sv::test::write_file(tmp_ / "secret.txt", "outside");
    // Resolved from the site folder, one step up is tmp_, where secret.txt lies.
    fs::create_symlink("../secret.txt", site() / "escape.js");
    Options o{tmp_ / "root", "127.0.0.1", 0, tmp_ / "tls"};
    o.site = site();
    service_ = std::make_unique<DataService>(o);
    auto started = service_->start();
    ASSERT_TRUE(started) << started.error().message;
  }
  // Beside the data root, not inside it.
  fs::path site() const { return tmp_ / "site"; }
  Answer fetch(const std::string& path) const { return get(service_->base_url() + path, service_->ca_file()); }

  TempDir tmp_;
  std::unique_ptr<DataService> service_;
};

TEST_F(SiteTest, ServesThePageAndItsFilesIsolatedWithTheirTypesAndCaches) {
  // 365 * 24 * 60 * 60 = 31536000 seconds. Such a long life suits a name that changes with its
  // content; other names are checked again with the server.
  const std::string kYear = "cache-control: public, max-age=31536000, immutable";
  const std::string kRevalidate = "cache-control: no-cache";
  struct Case {
    const char* path;
    const char* type;
    // Refers to kYear or kRevalidate above, which outlive the table.
    const std::string& cache;
  } cases[] = {
      {"", "text/html; charset=utf-8", kRevalidate},
      {"index.html", "text/html; charset=utf-8", kRevalidate},
      {"sw.js", "text/javascript; charset=utf-8", kRevalidate},
      {"shadeview.0123456789ab.wasm", "application/wasm", kYear},
      {"shadeview.worker.0123456789ab.js", "text/javascript; charset=utf-8", kYear},
      {"shadeview.0123456789.js", "text/javascript; charset=utf-8", kRevalidate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Answer a = fetch(c.path);
    EXPECT_EQ(a.status, 200);
    // The line end is part of the search, so a value with anything added after it does not match.
    EXPECT_NE(a.headers.find(std::string("content-type: ") + c.type + "\r\n"), std::string::npos) << a.headers;
    EXPECT_NE(a.headers.find(c.cache + "\r\n"), std::string::npos) << a.headers;
    EXPECT_NE(a.headers.find("cross-origin-opener-policy: same-origin\r\n"), std::string::npos);
    EXPECT_NE(a.headers.find("cross-origin-embedder-policy: require-corp\r\n"), std::string::npos);
  }
}

TEST_F(SiteTest, ServesNothingBelowOrOutsideTheFolderAndKeepsTheData) {
  // The file exists and its name carries a valid hash, so this 404 comes from its place in a
  // subfolder.
  EXPECT_EQ(fetch("deeper/shadeview.0123456789ab.js").status, 404);
  EXPECT_EQ(fetch("escape.js").status, 404);
  EXPECT_EQ(fetch("missing.js").status, 404);
  // With a site folder set, v7/ must still reach the data and not be looked up among the page's
  // files.
  Answer version = fetch("v7/");
  EXPECT_EQ(version.status, 200);
  // The data is not the page's: no isolation headers needed, and its own cache rules.
  EXPECT_EQ(version.headers.find("cross-origin-opener-policy"), std::string::npos);
}

// Asks the header function directly, with no server and no files, so just the name decides.
TEST(SiteHeaders, OnlyTwelveHexDigitsBeforeTheExtensionMakeAHashedName) {
  using sv::service::site_headers;
  // Shorter than the full header value, so a long cache life is caught however the rest of the
  // line is written.
  const std::string kYear = "max-age=31536000";
  EXPECT_NE(site_headers("shadeview.0123456789ab.wasm").find(kYear), std::string::npos);
  // Twelve letters from a to f are hex digits too, and a hyphen in the part before the hash does
  // no harm.
  EXPECT_NE(site_headers("shadeview-single.abcdefabcdef.data").find(kYear), std::string::npos);
  EXPECT_EQ(site_headers("shadeview.0123456789AB.wasm").find(kYear), std::string::npos);  // not lower-case hex
  EXPECT_EQ(site_headers("shadeview0123456789ab.wasm").find(kYear), std::string::npos);   // no dot before
  EXPECT_EQ(site_headers("0123456789ab.js").find(kYear), std::string::npos);              // nothing before it
  EXPECT_EQ(site_headers("index.html").find(kYear), std::string::npos);
}

}  // namespace
