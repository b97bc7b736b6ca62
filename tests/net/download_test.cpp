// FileDownload against a real HTTPS server on loopback: exact bytes, its own thread, and
// never a partial file.
#include "engine/net/download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "engine/core/thread.h"
#include "tests/net/test_server.h"

namespace {

using namespace sv::net;
namespace fs = std::filesystem;
using svtest::wait_until;

// Binary mode keeps line ends as they are, so the comparison is byte for byte. A file that can't
// be opened reads as an empty string and shows up as a content mismatch.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream closes at the end of the statement, so the text is on disk before a
// download looks at the path. Earlier contents are replaced.
void write_file(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// One certificate set and one server serve the whole suite; the folder and the global CA bundle
// are set up anew for each test.
class NetDownload : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = new svtest::TestPki;
    server_ = new svtest::HttpsServer(*pki_);
  }
  static void TearDownTestSuite() {
    // Downloads are ended while the server still exists. The server goes before the certificates
    // it was built from.
    shutdown();
    delete server_;
    delete pki_;
  }
  void SetUp() override {
    // Downloads that name no CA of their own check the server against this bundle. TearDown
    // empties it again, so it doesn't carry over into tests that run later in the same process.
    set_ca_bundle(pki_->ca_file.string());
    // A folder named after the test keeps files() from seeing what another test has written.
    dir_ = pki_->dir / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
  }
  void TearDown() override { set_ca_bundle(""); }

  static std::string url(const std::string& path) { return server_->url(path); }
  // Everything in the test's folder, to catch leftovers under any name.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting makes the list comparable with a fixed vector.
    std::sort(out.begin(), out.end());
    return out;
  }

  static svtest::TestPki* pki_;
  static svtest::HttpsServer* server_;
  fs::path dir_;
};
svtest::TestPki* NetDownload::pki_ = nullptr;
svtest::HttpsServer* NetDownload::server_ = nullptr;

// Reports arrive on the worker thread: everything is guarded.
struct Record {
  std::mutex m;
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  std::optional<sv::Result<DownloadInfo>> outcome;
  int completions = 0;
  bool on_caller_thread = false;
  // Taken when the Record is built, which the tests do on their own thread. The callbacks compare
  // themselves with it to show that they run elsewhere.
  std::thread::id caller = std::this_thread::get_id();
  // Atomic because the progress callback sets it before taking the mutex, and a test reads it
  // while the worker may still be running.
  std::atomic<bool> saw_part{false};
  // Has to be set before the download starts, since the worker reads it without the lock. Left
  // empty, it turns the check for the partial file off.
  fs::path part;

  // The returned function holds a pointer to this Record, so the Record must outlive the worker's
  // last call. The tests declare it before the download handle, which is therefore destroyed
  // first.
  DownloadProgressFn on_progress() {
    return [this](std::int64_t r, std::int64_t t) {
      if (!part.empty() && fs::exists(part)) saw_part = true;
      std::lock_guard l(m);
      if (std::this_thread::get_id() == caller) on_caller_thread = true;
      progress.emplace_back(r, t);
    };
  }
  DownloadCompletionFn on_complete() {
    return [this](sv::Result<DownloadInfo> r) {
      std::lock_guard l(m);
      if (std::this_thread::get_id() == caller) on_caller_thread = true;
      ++completions;
      outcome.emplace(std::move(r));
    };
  }
  // Takes the lock because tests poll it while the worker is still adding reports.
  std::size_t progress_count() {
    std::lock_guard l(m);
    return progress.size();
  }
};

TEST_F(NetDownload, WritesTheExactBytesAndReportsOnItsOwnThread) {
  const std::size_t size = 500000;
  const fs::path target = dir_ / "Shutter.glb";
  Record rec;
  FileDownload d = FileDownload::start(url("/data?size=" + std::to_string(size)), target,
                                       rec.on_progress(), rec.on_complete());
  // From here on the Record is read without its mutex: the completion has to have run by the time
  // wait() returns, which the count of 1 confirms.
  d.wait();
  EXPECT_TRUE(d.done());
  ASSERT_EQ(rec.completions, 1);
  ASSERT_TRUE(rec.outcome->ok()) << rec.outcome->error().message;
  EXPECT_EQ((*rec.outcome)->status, 200);
  EXPECT_EQ((*rec.outcome)->bytes, static_cast<std::int64_t>(size));
  EXPECT_FALSE((*rec.outcome)->skipped);
  EXPECT_FALSE(rec.on_caller_thread);
  ASSERT_FALSE(rec.progress.empty());
  // The last report must have received equal to total, here 500000 of 500000.
  EXPECT_EQ(rec.progress.back(), std::make_pair(std::int64_t(size), std::int64_t(size)));
  EXPECT_EQ(read_file(target), svtest::pattern(size));
  EXPECT_EQ(files(), std::vector<std::string>{"Shutter.glb"});
}

TEST_F(NetDownload, ExistingFileIsKeptUnlessReplacingIsAsked) {
  // Both rounds use the same path, and the old text is written again at the start of each. Keeping
  // counts as success with skipped set and no progress reported; replacing must end with the 4321
  // new bytes.
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "keep");
    const fs::path target = dir_ / "menu.json";
    write_file(target, "old contents");
    DownloadOptions o;
    o.replace_existing = replace;
    Record rec;
    FileDownload d = FileDownload::start(url("/data?size=4321"), target, rec.on_progress(),
                                         rec.on_complete(), o);
    d.wait();
    ASSERT_EQ(rec.completions, 1);
    ASSERT_TRUE(rec.outcome->ok()) << rec.outcome->error().message;
    EXPECT_EQ((*rec.outcome)->skipped, !replace);
    EXPECT_EQ(rec.progress.empty(), !replace);
    EXPECT_EQ(read_file(target), replace ? svtest::pattern(4321) : "old contents");
    EXPECT_EQ(files(), std::vector<std::string>{"menu.json"});
  }
}

TEST_F(NetDownload, FailuresLeaveNoPartialFile) {
  struct Case {
    const char* name;
    std::string url;
    // CA file for this download alone; empty leaves the fixture's global bundle in force.
    std::string ca;
    sv::ErrorKind kind;
    // A piece the error message must contain besides the URL, so that the message tells the cause
    // as well as the address.
    std::string says;
  };
  const Case cases[] = {
      {"not found", url("/status/404"), "", sv::ErrorKind::http_status, "404"},
      {"server error", url("/status/500"), "", sv::ErrorKind::http_status, "500"},
      {"untrusted certificate", url("/data?size=100000"), pki_->other_ca_file.string(),
       sv::ErrorKind::network, "certificate"},
      {"truncated body", url("/truncated"), "", sv::ErrorKind::network, "truncated"},
      {"no server", "https://127.0.0.1:" + std::to_string(svtest::unused_port()) + "/a.glb", "",
       sv::ErrorKind::network, "127.0.0.1"},
  };
  for (const Case& c : cases) {
    // Into an empty folder, and over an existing file that must survive the failure.
    for (bool existing : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (existing ? ", replacing a file" : ""));
      // Starts each round from an empty folder, so a leftover is blamed on the case that made it.
      fs::remove_all(dir_);
      fs::create_directories(dir_);
      const fs::path target = dir_ / "bundle.glb";
      if (existing) write_file(target, "previous");
      DownloadOptions o;
      // Without this the round with an existing file would be skipped and reported as a success,
      // and the failure would never be reached.
      o.replace_existing = true;
      o.http.ca_bundle = c.ca;
      Record rec;
      FileDownload d = FileDownload::start(c.url, target, rec.on_progress(), rec.on_complete(), o);
      d.wait();
      ASSERT_EQ(rec.completions, 1);
      ASSERT_FALSE(rec.outcome->ok());
      const sv::Error& e = rec.outcome->error();
      EXPECT_EQ(e.kind, c.kind) << e.message;
      EXPECT_NE(e.message.find(c.url), std::string::npos) << e.message;
      EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
      if (existing) {
        EXPECT_EQ(files(), std::vector<std::string>{"bundle.glb"});
        EXPECT_EQ(read_file(target), "previous");
      } else {
        EXPECT_TRUE(files().empty());
      }
    }
  }
}

// Four ways to end a running download. An explicit cancel still reports once, with the kind
// cancelled; dropping the handle or shutting down ends it with no completion. None of them may
// leave a file. The trace prints the enum's number, from 0 for cancel to 3 for
// destroy_from_own_callback.
TEST_F(NetDownload, StoppingMidTransferLeavesNoPartialFile) {
  enum Way { cancel, destroy, quit, destroy_from_own_callback };
  for (Way way : {cancel, destroy, quit, destroy_from_own_callback}) {
    SCOPED_TRACE(way);
    const fs::path target = dir_ / "big.glb";
    Record rec;
    rec.part = fs::path(target.string() + ".part");
    std::optional<FileDownload> d;
    std::mutex handle_mutex;  // the handle is dropped from the worker in the last way
    std::atomic<bool> dropped{false};
    DownloadProgressFn progress = rec.on_progress();
    if (way == destroy_from_own_callback)
      progress = [&, inner = progress](std::int64_t r, std::int64_t t) {
        // Counts the report before the handle goes, so the test's wait for a first report is met
        // in this way too.
        inner(r, t);
        // Also holds the worker back until the assignment to d below is finished. Without it an
        // early report could find d still empty or half assigned.
        std::lock_guard l(handle_mutex);
        if (d) d.reset();
        // Set after the reset, so a test that sees it knows the handle is gone.
        dropped = true;
      };
    {
      std::lock_guard l(handle_mutex);
      d = FileDownload::start(url("/hold"), target, progress, rec.on_complete());
    }
    // Waits until the transfer is under way; stopping earlier would not show that a partly written
    // file gets removed.
    ASSERT_TRUE(wait_until([&] { return rec.progress_count() > 0; }));
    EXPECT_TRUE(rec.saw_part.load());  // the body really was being written
    switch (way) {
      case cancel:
        d->cancel();
        d->wait();
        ASSERT_EQ(rec.completions, 1);
        ASSERT_FALSE(rec.outcome->ok());
        EXPECT_EQ(rec.outcome->error().kind, sv::ErrorKind::cancelled);
        break;
      case destroy:
        d.reset();
        EXPECT_EQ(rec.completions, 0);
        break;
      case quit:
        // Ends the download though its handle still exists, and the handle must then say done. It
        // isn't final: the next round starts a new download after it.
        shutdown();
        EXPECT_EQ(rec.completions, 0);
        EXPECT_TRUE(d->done());
        break;
      case destroy_from_own_callback:
        // The first report is counted before the handle is dropped, so shutting down without this
        // wait could end the transfer by the wrong way.
        ASSERT_TRUE(wait_until([&] { return dropped.load(); }));
        shutdown();  // waits for the worker that was let go
        EXPECT_EQ(rec.completions, 0);
        break;
    }
    EXPECT_TRUE(files().empty());
    std::lock_guard l(handle_mutex);
    d.reset();
  }
}

}  // namespace

namespace {

TEST_F(NetDownload, AWorkerThatCannotStartReportsAtOnceAndLeavesNoFile) {
  const fs::path target = dir_ / "file";
  // Makes one thread start fail, the worker of the download below. The second download then gets
  // its thread.
  sv::fail_next_thread_starts(1);
  Record rec;
  // With no worker to report from, the completion comes during this call. A caller must not hold a
  // lock here that its completion takes as well.
  FileDownload d = FileDownload::start(url("/data?size=100"), target, rec.on_progress(), rec.on_complete());
  {
    std::lock_guard l(rec.m);
    ASSERT_EQ(rec.completions, 1) << "the completion runs before start returns";
    ASSERT_FALSE(rec.outcome->ok());
    EXPECT_EQ(rec.outcome->error().kind, sv::ErrorKind::network);
    EXPECT_NE(rec.outcome->error().message.find("cannot start a thread"), std::string::npos)
        << rec.outcome->error().message;
  }
  EXPECT_TRUE(d.done());
  // Must return at once; a wait for a worker that doesn't exist would hang the test.
  d.wait();  // nothing to wait for
  EXPECT_TRUE(files().empty());
  shutdown();  // does not wait for a worker that never ran

  // Threads to be had again: the same download goes through.
  Record ok;
  FileDownload again = FileDownload::start(url("/data?size=100"), target, ok.on_progress(), ok.on_complete());
  again.wait();
  std::lock_guard l(ok.m);
  ASSERT_TRUE(ok.outcome && ok.outcome->ok()) << (ok.outcome ? ok.outcome->error().message : "no completion");
  EXPECT_EQ(read_file(target), svtest::pattern(100));
}

}  // namespace
