/*
 * Exercises FileDownloader against a local HTTPS server, with a fresh data folder and certificate
 * set per test. A test starts a download, runs frames until a callback reports the end, then
 * checks the callbacks, the node and the files left on disk. Progress and results are gathered in
 * Reports, which has to outlive the download because its listeners point back to it. Several tests
 * run extra frames after the end to show that no second report follows.
 */
#include <gtest/gtest.h>

#include "app/catalogue/Config.h"
#include "app/catalogue/FileDownloader.h"
#include "engine/core/thread.h"
#include "tests/catalogue/catalogue_test_util.h"
#include "tests/net/test_server.h"

namespace sv::app {

namespace {

namespace fs = std::filesystem;
using cattest::files_below;

// Collects what one download reports. ends() adds successes and errors, so waiting for it to pass
// zero works for either outcome, and a value of 1 afterwards means exactly one final callback.
struct Reports {
  std::vector<int> percents;
  int finished = 0;
  std::vector<sv::Error> errors;
  FileDownloader::PercentChangedListener percent() {
    return [this](int p) { percents.push_back(p); };
  }
  FileDownloader::DownloadFinishedListener done() {
    return [this] { ++finished; };
  }
  FileDownloader::ErrorListener error() {
    return [this](const sv::Error& e) { errors.push_back(e); };
  }
  int ends() const { return finished + static_cast<int>(errors.size()); }
};

class FileDownloaderTest : public ::testing::Test {
 protected:
  // The body runs after the members are built, so the certificate files exist by now. World's
  // destructor resets the setting.
  FileDownloaderTest() { Config::SetCaBundle(pki.ca_file.string()); }

  svtest::TestPki pki;
  // Built from pki, so it has to be declared after it.
  svtest::HttpsServer https{pki};
  cattest::World world;
  Reports reports;
};

TEST_F(FileDownloaderTest, ExistingFileNotForcedFinishesWithoutTransfer) {
  cattest::write_text(world.data / "f.bin", "old");
  // Nobody listens there: any transfer would fail.
  const std::string url = "https://127.0.0.1:" + std::to_string(svtest::unused_port()) + "/f.bin";
  FileDownloader& d = *FileDownloader::Download(url, false, reports.percent(), reports.done(), reports.error());
  // A Ref turns false once its node is destroyed, which lets the test check later that the
  // downloader cleaned up after itself.
  sv::Ref<sv::Node> node(&d.node());
  EXPECT_EQ(node->name(), "f.bin");
  ASSERT_TRUE(world.run_until([&] { return reports.ends() > 0; }));
  // The condition is never true, so this simply runs twenty more frames, in which a late second
  // callback would show.
  world.run_until([] { return false; }, 0.02f, 20);
  EXPECT_EQ(reports.finished, 1);
  EXPECT_TRUE(reports.errors.empty());
  EXPECT_TRUE(reports.percents.empty());
  EXPECT_FALSE(node);
  EXPECT_EQ(cattest::read_text(world.data / "f.bin"), "old");
}

TEST_F(FileDownloaderTest, WithoutAnActiveSceneATopLevelDownloadSaysWhy) {
  { sv::Scene gone; gone.make_active(); }  // the active scene goes away, leaving none
  ASSERT_EQ(sv::Scene::active(), nullptr);
  // With no scene to hold a node there is nothing to return, and the error arrives during the call
  // itself: it is checked below before another frame runs.
  EXPECT_EQ(FileDownloader::Download(https.url("/data?size=10"), true, reports.percent(), reports.done(),
                                     reports.error()),
            nullptr);
  world.scene.make_active();
  ASSERT_EQ(reports.errors.size(), 1u);
  EXPECT_NE(reports.errors[0].message.find("no active scene"), std::string::npos) << reports.errors[0].message;
  world.run_until([] { return false; }, 0.02f, 10);
  EXPECT_EQ(reports.ends(), 1);
  EXPECT_FALSE(fs::exists(world.data / "data"));
}

TEST_F(FileDownloaderTest, ADownloadThreadThatCannotStartEndsInTheErrorCallback) {
  // Makes the next thread start fail. Download still returns a node, and the failure reaches the
  // error callback through the ordinary frame loop.
  sv::fail_next_thread_starts(1);
  sv::Ref<sv::Node> node(&FileDownloader::Download(https.url("/data?size=10"), true, reports.percent(),
                                                   reports.done(), reports.error())
                              ->node());
  ASSERT_TRUE(world.run_until([&] { return reports.ends() > 0; }));
  ASSERT_EQ(reports.errors.size(), 1u);
  EXPECT_NE(reports.errors[0].message.find("cannot start a thread"), std::string::npos) << reports.errors[0].message;
  EXPECT_EQ(reports.finished, 0);
  EXPECT_FALSE(node);
  EXPECT_TRUE(files_below(world.data).empty());
}

TEST_F(FileDownloaderTest, ForcedDownloadReplacesTheFileAndReportsProgress) {
  cattest::write_text(world.data / "data", "old");
  FileDownloader::Download(https.url("/data?size=300000"), true, reports.percent(), reports.done(), reports.error());
  ASSERT_TRUE(world.run_until([&] { return reports.ends() > 0; }));
  ASSERT_EQ(reports.finished, 1) << (reports.errors.empty() ? "" : reports.errors[0].message);
  EXPECT_EQ(cattest::read_text(world.data / "data"), svtest::pattern(300000));
  ASSERT_FALSE(reports.percents.empty());
  // Progress may skip values but must not fall back, and the count below makes sure the closing
  // 100 is not repeated.
  EXPECT_TRUE(std::is_sorted(reports.percents.begin(), reports.percents.end()));
  EXPECT_GE(reports.percents.front(), 0);
  EXPECT_EQ(reports.percents.back(), 100);
  EXPECT_EQ(std::count(reports.percents.begin(), reports.percents.end(), 100), 1) << "100 % is said once";
  // The exact list shows that no partial file is left beside the finished one.
  EXPECT_EQ(files_below(world.data), std::vector<std::string>{"data"});
}

TEST_F(FileDownloaderTest, ATransferWithoutALengthReportsOneHundredPercentWhenComplete) {
  FileDownloader::Download(https.url("/chunked?size=200000"), false, reports.percent(), reports.done(),
                           reports.error());
  ASSERT_TRUE(world.run_until([&] { return reports.ends() > 0; }));
  ASSERT_EQ(reports.finished, 1) << (reports.errors.empty() ? "" : reports.errors[0].message);
  EXPECT_EQ(cattest::read_text(world.data / "chunked"), svtest::pattern(200000));
  // Without a length no share can be worked out on the way, so the single report is the closing
  // 100.
  EXPECT_EQ(reports.percents, std::vector<int>{100});
}

TEST_F(FileDownloaderTest, ForcedDownloadRemovesTheOldFileFirstAndDestroyLeavesNothing) {
  cattest::write_text(world.data / "hold", "old");
  FileDownloader& d =
      *FileDownloader::Download(https.url("/hold"), true, reports.percent(), reports.done(), reports.error());
  sv::Ref<sv::Node> node(&d.node());
  world.loop.frame(0.02f);  // started: the old file is gone before any byte arrives
  EXPECT_FALSE(fs::exists(world.data / "hold"));
  // Waits for a first progress report so that the destroy below really hits a transfer under way;
  // a value under 100 confirms it has not finished.
  ASSERT_TRUE(world.run_until([&] { return !reports.percents.empty(); }));
  EXPECT_LT(reports.percents.back(), 100);

  sv::destroy(*node);  // mid-download
  // sv::destroy takes effect with the frame, so the node and files are checked after this one.
  world.loop.frame(0.02f);
  EXPECT_FALSE(node);
  EXPECT_TRUE(files_below(world.data).empty()) << "no partial file, no old file";
  world.run_until([] { return false; }, 0.02f, 20);
  EXPECT_EQ(reports.ends(), 0);
  // The server ends its side on its own thread, so the test waits for the count instead of reading
  // it once.
  EXPECT_TRUE(svtest::wait_until([&] { return https.holds_ended.load() > 0; })) << "the transfer stopped";
}

TEST_F(FileDownloaderTest, DownloadIntoAMissingSubDirCreatesIt) {
  // A trailing "/", an empty or a "." segment stays inside the data folder: the folder meant.
  struct Case {
    const char* subDir;
    const char* file;
  };
  for (const Case& c : {Case{"a/b", "a/b/data"}, Case{"files/", "files/data"}, Case{"x//y", "x/y/data"},
                        Case{"./here/", "here/data"}}) {
    Reports r;
    // A new parent for each case, so the child count of 0 at the end speaks for this download
    // alone.
    sv::Node& parent = world.scene.create_node("Downloads");
    FileDownloader& d = *FileDownloader::Download(parent, https.url("/data?size=10"), false, c.subDir, r.percent(),
                                                 r.done(), r.error());
    EXPECT_EQ(d.node().parent(), &parent);
    // The name comes from the last path segment without the query: "/data?size=10" gives "data".
    EXPECT_EQ(d.node().name(), "data");
    ASSERT_TRUE(world.run_until([&] { return r.ends() > 0; })) << c.subDir;
    ASSERT_EQ(r.finished, 1) << c.subDir << ": " << (r.errors.empty() ? "" : r.errors[0].message);
    EXPECT_EQ(cattest::read_text(world.data / c.file), svtest::pattern(10)) << c.subDir;
    EXPECT_EQ(parent.child_count(), 0u);
  }
  EXPECT_EQ(files_below(world.data), (std::vector<std::string>{"a/b/data", "files/data", "here/data", "x/y/data"}));
}

TEST_F(FileDownloaderTest, NamesLeavingTheDataFolderAreRefusedBeforeAnythingIsTouched) {
  struct Case {
    std::string url;
    std::string subDir;
  };
  const std::string base = https.url("/");
  // Stands beside the data folder, where "../x" and "a/../../x" lead. The downloads are forced,
  // and a forced download removes the old file first, so a refusal that came too late would cost
  // this file.
  cattest::write_text(world.dir.path() / "x" / "f.bin", "outside");
  // The first five addresses yield no usable file name: "%2e%2e" decodes to "..", "a%2F..%2Fb"
  // hides slashes, and the others end in ".." or in nothing. The later cases have a good name but
  // a folder that is absolute or climbs out: "a/../../x" goes down one level and up two.
  for (const Case& c : {Case{base + "..", ""}, Case{base + "%2e%2e", ""}, Case{base + "dir/", ""},
                        Case{base + "a%2F..%2Fb", ""}, Case{base, ""}, Case{"", ""},
                        Case{base + "f.bin", "../x"}, Case{base + "f.bin", (world.dir.path() / "x").string()},
                        Case{base + "f.bin", "a/../../x"}, Case{base + "f.bin", "a//../../x"},
                        Case{base + "f.bin", "/"}}) {
    Reports r;
    sv::Ref<sv::Node> node(
        &FileDownloader::Download(c.url, true, c.subDir, r.percent(), r.done(), r.error())->node());
    ASSERT_TRUE(world.run_until([&] { return r.ends() > 0; })) << c.url << " " << c.subDir;
    EXPECT_EQ(r.finished, 0) << c.url << " " << c.subDir;
    ASSERT_EQ(r.errors.size(), 1u) << c.url << " " << c.subDir;
    EXPECT_EQ(r.errors[0].kind, sv::ErrorKind::refused_name) << r.errors[0].message;
    EXPECT_FALSE(node);
    // World sets the folder's path without creating it, so its absence proves the name was judged
    // before any directory was made.
    EXPECT_FALSE(fs::exists(world.data)) << "the data folder was not even created: " << c.url << " " << c.subDir;
    EXPECT_EQ(cattest::read_text(world.dir.path() / "x" / "f.bin"), "outside");
  }
}

TEST_F(FileDownloaderTest, FailedTransfersLeaveNoFile) {
  struct Case {
    const char* name;
    std::string url;
    std::string ca;
    sv::ErrorKind kind;
  };
  // The three cases fail at different stages: before any data, at the status line, and partway
  // through the body. The last is the one where some content may already have arrived.
  for (const Case& c : {Case{"certificate from an untrusted CA", https.url("/data?size=10"),
                             pki.other_ca_file.string(), sv::ErrorKind::network},
                        Case{"not found", https.url("/status/404"), pki.ca_file.string(), sv::ErrorKind::http_status},
                        Case{"truncated", https.url("/truncated"), pki.ca_file.string(), sv::ErrorKind::network}}) {
    // Set for every case, because the first leaves the wrong authority in place and the later ones
    // have to get past the certificate check to reach their own failure.
    Config::SetCaBundle(c.ca);
    Reports r;
    FileDownloader::Download(c.url, false, r.percent(), r.done(), r.error());
    ASSERT_TRUE(world.run_until([&] { return r.ends() > 0; })) << c.name;
    EXPECT_EQ(r.finished, 0) << c.name;
    ASSERT_EQ(r.errors.size(), 1u) << c.name;
    EXPECT_EQ(r.errors[0].kind, c.kind) << c.name << ": " << r.errors[0].message;
    EXPECT_TRUE(files_below(world.data).empty()) << c.name;
  }
}

}  // namespace

}  // namespace sv::app
