// The start screen against a real loopback version service and the bundle test double.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "app/catalogue/AppManager.h"
#include "app/catalogue/Config.h"
#include "app/catalogue/Sync.h"
#include "engine/platform/permission.h"
#include "engine/platform/screens.h"
#include "engine/ui/graphic.h"
#include "tests/catalogue/catalogue_test_util.h"
#include "tests/catalogue/fake_bundles.h"
#include "tests/catalogue/loopback_server.h"
#include "tests/net/test_server.h"

namespace sv::app {

namespace {

using cattest::fake_bundles;
using cattest::lines;

// Root items come before the subgroups' even though "groups" is written first; three
// models are missing (A, B, C), one is cached (D), three items lack a bundle.
constexpr const char* kCatalogue = R"({
  "name": "root",
  "groups": [
    {"name": "g1",
     "items": [{"name": "B", "directory": "d2", "assetBundleName": "b_b", "assetName": "B_asset"},
               {"name": "NoBundle", "directory": "d2", "assetName": "nb"}],
     "groups": [{"name": "g11", "items": [{"name": "C", "directory": "d1/sub", "assetBundleName": "c_b", "assetName": "C_asset"}]}]},
    {"name": "g2",
     "items": [{"name": "NoAsset", "directory": "d1", "assetBundleName": "na"},
               {"name": "D", "directory": "d1", "assetBundleName": "d_b", "assetName": "D_asset"}]}
  ],
  "items": [{"name": "A", "directory": "d1", "assetBundleName": "a_b", "assetName": "A_asset"},
            {"name": "NoDir", "assetBundleName": "nd", "assetName": "nd"}]
})";

// Drives the start screen frame by frame. A test packages a catalogue, sets the version answer and
// the state of the fake bundles, calls MakeSync and runs until Ended. It then compares the status
// texts, the log, the bundle calls and the stored version.
class SyncTest : public ::testing::Test {
 protected:
  // Bundles, screens and the camera permission are process-wide, so they are cleared before the
  // test and not only after it. The address is checked with EXPECT because ASSERT cannot be used
  // in a constructor.
  SyncTest() {
    fake_bundles().reset();
    EXPECT_TRUE(Config::SetBaseAddress(server.base()));
    sv::clear_screens();
    sv::reset_camera_permission();
    // The screen's callback does nothing but succeed; the tests only look at whether screen 1 is
    // pending.
    sv::register_screen(1, "workspace", [] { return sv::Result<void>(); });
  }
  ~SyncTest() override {
    sv::clear_screens();
    sv::reset_camera_permission();
  }

  // Writes the packaged catalogue in the content folder. The working copy in the data folder is
  // left to Sync, whose copy step is part of what is tested.
  void Package(const std::string& json) { cattest::write_text(world.content / "menu.json", json); }

  // The text is wired before the first frame, because the component starts in that frame. A test
  // that calls this more than once has to destroy the earlier nodes itself, since the two pointers
  // are simply overwritten.
  Sync& MakeSync() {
    text = &world.scene.create_node("InfoText").add_component<sv::ui::Text>();
    sync = &world.scene.create_node("Sync").add_component<Sync>();
    sync->infoText = text;
    return *sync;
  }

  // Frames until `done`, noting each new status text seen at the end of a frame.
  bool Run(const std::function<bool()>& done, float dt = 0.02f, int frames = 20000) {
    // The condition is checked before each frame, so one that already holds costs no frame. Frame
    // time advances by dt while about 1 ms of real time passes, which gives the server thread room
    // to answer. The defaults allow 20000 frames, or 400 s of frame time.
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      Frame(dt);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  void Frame(float dt) {
    world.loop.frame(dt);
    // Only the text standing at the end of a frame is noted, and repeats are dropped. A status
    // replaced within the same frame never gets into the list, so the expected lists leave such
    // texts out.
    if (text && !text->text.empty() && (statuses.empty() || statuses.back() != text->text))
      statuses.push_back(text->text);
  }
  // The workspace was asked for, or the screen stopped at an end state.
  bool Ended() const {
    // A launch is recognised by the pending screen and not by its text, because that text can
    // carry a second line. The two failure texts are compared in full, so changing either in Sync
    // makes the tests run until their frames are used up.
    return Launched() || (text && (text->text == "Error while downloading! Try again later!" ||
                                        text->text == "Database not found!\n Restart the application"));
  }
  bool Launched() const { return sv::pending_screen() == 1; }
  // The log without the version query's progress lines.
  std::vector<std::string> LogLines() const {
    // The number of progress lines depends on how the answer arrives; without them the rest can be
    // compared line by line.
    std::vector<std::string> out;
    for (auto& l : lines(log.text()))
      if (!l.starts_with("Downloaded: ")) out.push_back(l);
    return out;
  }

  // Members are built before the constructor's body runs, so the body can already ask the server
  // for its address. The server comes before the world and is therefore destroyed after it.
  cattest::LoopbackServer server;
  cattest::World world;
  sv::LogCapture log;
  // Both objects belong to the scene; these pointers become invalid when their nodes are
  // destroyed.
  sv::ui::Text* text = nullptr;
  Sync* sync = nullptr;
  std::vector<std::string> statuses;
};

// The full path with nothing going wrong. The stored and the answered version are both 5, so no
// update is announced, and the fake holds only D.
TEST_F(SyncTest, ThreeMissingModelsAreDownloadedOneAtATimeThenTheWorkspaceOpens) {
  Package(kCatalogue);
  ASSERT_TRUE(AppManager::Instance().SaveAppVersion(5));
  server.answer_version(200, R"({"version": 5})");
  fake_bundles().cached = {"d_b"};
  MakeSync();
  ASSERT_TRUE(Run([&] { return Ended(); }));

  const std::string ws = server.base() + "v7/";
  // The order is the root's items, then g1's, then those of its subgroup g11, then g2's: A, B, C,
  // D. NoDir, NoBundle and NoAsset each lack one of the three keys needed to find a model and
  // leave no line at all.
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "Version info download finished: " + ws, "5",
                            "Check cache: A", "A not cached", "Add tp download queue: A",
                            "Check cache: B", "B not cached", "Add tp download queue: B",
                            "Check cache: C", "C not cached", "Add tp download queue: C",
                            "Check cache: D", "D cached",
                            "Download finished"}));
  // The number is what is left to load, counting the model in progress: 3 while A loads, 2 for B,
  // 1 for C.
  EXPECT_EQ(statuses, (std::vector<std::string>{"Available version: 5", "Loading models: 3", "Loading models: 2",
                                                "Loading models: 1", "Launching application..."}));

  // Every check before the first download, all of them asked at once (a slow folder holds up
  // no other), then the downloads one at a time, with the item's values.
  const std::string dl = server.base() + "v7/data/";
  EXPECT_EQ(fake_bundles().calls, (std::vector<std::string>{
                                      "check " + dl + "d1/|a_b|A_asset|A_asset",
                                      "check " + dl + "d2/|b_b|B_asset|B_asset",
                                      "check " + dl + "d1/sub/|c_b|C_asset|C_asset",
                                      "check " + dl + "d1/|d_b|D_asset|D_asset",
                                      "load " + dl + "d1/|a_b|A_asset|A_asset|true",
                                      "load " + dl + "d2/|b_b|B_asset|B_asset|true",
                                      "load " + dl + "d1/sub/|c_b|C_asset|C_asset|true"}));
  // All four checks were open together, A to D, while no two downloads ever overlapped.
  EXPECT_EQ(fake_bundles().maxLive, 4);
  EXPECT_EQ(fake_bundles().maxLiveLoads, 1);
  EXPECT_TRUE(Launched());
  EXPECT_TRUE(sync->itemDLList.empty());
  EXPECT_EQ(sync->version.version, 5);
  EXPECT_EQ(AppManager::Instance().GetAppVersion(), 5);  // equal: left as it was
  EXPECT_EQ(cattest::read_text(world.data / "menu.json"), kCatalogue);

  // The version query was one GET, and its progress was logged as a percentage.
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/v7/");
  auto all = lines(log.text());
  auto finished = std::find(all.begin(), all.end(), "Version info download finished: " + ws);
  // The line before the match is read next, so the match must not be the first line.
  ASSERT_NE(finished, all.begin());
  EXPECT_EQ(*(finished - 1), "Downloaded: 100.00%");
}

// A chunked answer announces no length: no percentage while it arrives, 100 % once there.
TEST_F(SyncTest, AVersionAnswerWithoutALengthStillReportsItsDownload) {
  Package(kCatalogue);
  // With this base the query goes to /chunked/v7/, where the server sends the same answer without
  // a length.
  ASSERT_TRUE(Config::SetBaseAddress(server.base() + "chunked/"));
  server.answer_version(200, "{\"version\": 5}");
  MakeSync();
  ASSERT_TRUE(Run([&] { return Ended(); }));
  EXPECT_EQ(sync->version.version, 5);
  auto all = lines(log.text());
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& l) { return l.starts_with("Downloaded: "); }),
            1)
      << log.text();
  auto finished = std::find(all.begin(), all.end(), "Version info download finished: " + Config::wsUrl());
  ASSERT_NE(finished, all.end()) << log.text();
  ASSERT_NE(finished, all.begin());
  EXPECT_EQ(*(finished - 1), "Downloaded: 100.00%");
}

TEST_F(SyncTest, WaitsThenCopiesTheCatalogueThenAsksForTheCameraThenQueries) {
  Package(kCatalogue);
  // A file that is already there shows both that nothing is copied too early and that the copy
  // replaces old content.
  cattest::write_text(world.data / "menu.json", "stale");
  MakeSync();
  const float dt = 0.05f;
  for (int i = 0; i < 4; ++i) Frame(dt);  // started in frame 1: 0.15 s have passed
  EXPECT_EQ(cattest::read_text(world.data / "menu.json"), "stale");
  Frame(dt);  // 0.2 s
  EXPECT_EQ(cattest::read_text(world.data / "menu.json"), kCatalogue);

  for (int i = 0; i < 39; ++i) Frame(dt);  // 2.15 s
  EXPECT_FALSE(sv::has_camera_permission()) << "not asked yet";
  // Real time, not frame time: a query sent too early would need a moment to reach the server's
  // thread.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(server.seen().empty()) << "no query before the camera question";
  Frame(dt);  // 2.2 s: asked, answered, and the query goes out at the end of this frame
  EXPECT_TRUE(sv::has_camera_permission());
  // No frames run during this wait, so the query must already have left in the frame before.
  EXPECT_TRUE(svtest::wait_until([&] { return !server.seen().empty(); }));
  ASSERT_TRUE(Run([&] { return Ended(); }));
  EXPECT_EQ(server.seen().size(), 1u);
  EXPECT_TRUE(Launched());
}

// A fresh installation has version 0, so the answer 7 counts as a change. The same model is listed
// in two groups and is checked once for each, without merging the two.
TEST_F(SyncTest, ChangedVersionIsStoredAndCachedModelsAreNotDownloaded) {
  Package(R"({"items": [{"name": "A", "directory": "d1", "assetBundleName": "a_b", "assetName": "A_asset"}],
              "groups": [{"items": [{"name": "A", "directory": "d1", "assetBundleName": "a_b", "assetName": "A_asset"}]}]})");
  server.answer_version(200, R"({"version": 7})");
  fake_bundles().cached = {"a_b"};
  sv::set_camera_permission_answer(false);  // not looked at
  MakeSync();
  ASSERT_TRUE(Run([&] { return Ended(); }));

  EXPECT_EQ(LogLines(), (std::vector<std::string>{"Version info download finished: " + server.base() + "v7/", "7",
                                                  "Version update required from 0  to 7!", "Check cache: A",
                                                  "A cached", "Check cache: A", "A cached", "Download finished"}));
  // "Available version: 7" and "Downloading update..." are replaced within the same frame.
  EXPECT_EQ(statuses, (std::vector<std::string>{"Downloading database...", "Launching application..."}));
  EXPECT_EQ(AppManager::Instance().GetAppVersion(), 7);
  EXPECT_EQ(fake_bundles().calls.size(), 2u);  // two checks, no download
  EXPECT_TRUE(Launched());
}

// With nothing to check or load, the screen must still reach its end. The answered 0 equals the
// version of a fresh installation, so no update is logged either.
TEST_F(SyncTest, CatalogueWithoutItemsLaunchesAtOnce) {
  Package(R"({"name": "root", "groups": [{"name": "empty"}]})");
  server.answer_version(200, R"({"version": 0})");
  MakeSync();
  ASSERT_TRUE(Run([&] { return Ended(); }));
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"Version info download finished: " + server.base() + "v7/", "0",
                                                  "Download finished"}));
  EXPECT_EQ(statuses.back(), "Launching application...");
  EXPECT_TRUE(fake_bundles().calls.empty());
  EXPECT_TRUE(Launched());
}

// The working copy disappears between the copy step and its use. The answered 9 is stored first
// and then replaced by -1; as -1 differs from 9, the same answer counts as a change again at the
// next start.
TEST_F(SyncTest, MissingWorkingCopyStopsWithDatabaseNotFound) {
  Package(kCatalogue);
  ASSERT_TRUE(AppManager::Instance().SaveAppVersion(4));
  server.answer_version(200, R"({"version": 9})");
  MakeSync();
  // Stops right after the copy at 0.2 s, which leaves about 2 s of frame time before the query in
  // which to remove the file.
  ASSERT_TRUE(Run([&] { return std::filesystem::exists(world.data / "menu.json"); }, 0.05f));
  std::filesystem::remove(world.data / "menu.json");
  ASSERT_TRUE(Run([&] { return Ended(); }));
  for (int i = 0; i < 20; ++i) Frame(0.05f);  // and nothing more happens

  EXPECT_EQ(text->text, "Database not found!\n Restart the application");
  EXPECT_EQ(AppManager::Instance().GetAppVersion(), -1);  // after 9 was stored
  EXPECT_TRUE(fake_bundles().calls.empty());
  EXPECT_FALSE(sv::pending_screen());
  EXPECT_TRUE(log.contains("Version update required from 4  to 9!"));
}

// The file exists in each case but cannot be read as a catalogue. The user sees the same text as
// for a missing file, while the log gives the reason.
TEST_F(SyncTest, AnUnreadableCatalogueEndsAtOnceWithItsReason) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> spoil;  // the working copy, after the copy step
    const char* reason;
  };
  const Case cases[] = {
      {"malformed JSON", [](const auto& f) { cattest::write_text(f, "{\"name\": \"Products\", \"items\": [{"); },
       "menu.json"},
      {"a folder in its place",
       [](const auto& f) {
         std::filesystem::remove(f);
         // Creating a folder inside it turns menu.json itself into a folder that is not empty.
         std::filesystem::create_directories(f / "x");
       },
       "folder"},
      {"a FIFO in its place",
       [](const auto& f) {
         std::filesystem::remove(f);
         // Opening a FIFO for reading normally blocks until someone opens it for writing, which
         // would freeze the frame loop. Hence the kind of file has to be found out before it is
         // read.
         ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
       },
       "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Package(kCatalogue);
    // Each round needs this again, because the one before left -1 behind.
    ASSERT_TRUE(AppManager::Instance().SaveAppVersion(4));
    server.answer_version(200, R"({"version": 4})");
    log.clear();
    Sync& s = MakeSync();
    ASSERT_TRUE(Run([&] { return std::filesystem::exists(world.data / "menu.json"); }, 0.05f));
    c.spoil(world.data / "menu.json");
    // No waiting for a limit: the end state comes with the next answer.
    ASSERT_TRUE(Run([&] { return Ended(); }, 0.05f, 400));
    EXPECT_EQ(text->text, "Database not found!\n Restart the application");
    EXPECT_TRUE(log.contains("Catalogue not readable: ")) << log.text();
    EXPECT_TRUE(log.contains(c.reason)) << log.text();
    EXPECT_EQ(AppManager::Instance().GetAppVersion(), -1);
    EXPECT_TRUE(fake_bundles().calls.empty());
    // The old component must be gone before the next round creates its own, or both would work on
    // the same file.
    sv::destroy_immediate(s.node());
    sv::destroy_immediate(text->node());
    // The folder case leaves a folder with content, which a plain remove would refuse. The path
    // must be free, since the next round waits for the file to appear and would otherwise go on
    // before the copy step.
    std::filesystem::remove_all(world.data / "menu.json");
  }
}

// Nothing is packaged here, and the old copy is a perfectly valid catalogue. It must be removed
// and not used, so that a start never shows the models of an earlier build.
TEST_F(SyncTest, MissingPackagedCatalogueRemovesTheStaleCopyAndEndsTheSameWay) {
  cattest::write_text(world.data / "menu.json", kCatalogue);  // from an earlier build
  MakeSync();
  ASSERT_TRUE(Run([&] { return Ended(); }));
  EXPECT_EQ(text->text, "Database not found!\n Restart the application");
  EXPECT_FALSE(std::filesystem::exists(world.data / "menu.json"));
  EXPECT_EQ(AppManager::Instance().GetAppVersion(), -1);
  EXPECT_TRUE(fake_bundles().calls.empty());
}

// A loads, B fails, and C is never asked for.
TEST_F(SyncTest, FailingSecondDownloadStopsWithTheRestUndownloaded) {
  Package(kCatalogue);
  ASSERT_TRUE(AppManager::Instance().SaveAppVersion(5));
  server.answer_version(200, R"({"version": 5})");
  fake_bundles().cached = {"d_b"};
  fake_bundles().failing = {"b_b"};
  MakeSync();
  ASSERT_TRUE(Run([&] { return Ended(); }));
  for (int i = 0; i < 20; ++i) Frame(0.05f);  // no retry, no further download

  EXPECT_EQ(statuses, (std::vector<std::string>{"Available version: 5", "Loading models: 3", "Loading models: 2",
                                                "Error while downloading! Try again later!"}));
  const auto& calls = fake_bundles().calls;
  // Four checks come first, so the downloads are at index 4 and 5.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_TRUE(calls[4].starts_with("load ") && calls[4].find("|a_b|") != std::string::npos);
  EXPECT_TRUE(calls[5].starts_with("load ") && calls[5].find("|b_b|") != std::string::npos);
  // A model leaves the queue only once it has loaded, so the failed B is still at the front, with
  // C behind it.
  ASSERT_EQ(sync->itemDLList.size(), 2u);
  EXPECT_EQ(sync->itemDLList[0].name, "B");
  EXPECT_EQ(sync->itemDLList[1].name, "C");
  EXPECT_FALSE(sv::pending_screen());
  EXPECT_FALSE(log.contains("Download finished"));
}

// The start has one deadline from the version query on: a check or a download that never
// answers is given up when it passes, and the workspace opens with what the device holds.
TEST_F(SyncTest, ACheckOrADownloadThatNeverAnswersEndsAtTheStartsDeadline) {
  struct Case {
    const char* name;
    std::set<std::string> silent;
    const char* notFetched;  // checks still open or unreported first, then the queue
  };
  // In the first case A's check is answered and reported, which puts A in the queue. B's check
  // stays open and holds back the report on C, because results are taken in catalogue order; the
  // open ones are named first, so the list reads B, C, A. In the second case the checks are done
  // and the whole queue is left, with A still loading.
  const Case cases[] = {{"a silent check", {"b_b"}, "not fetched: B, C, A"},
                        {"a silent download", {"a_b_load"}, "not fetched: A, B, C"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_bundles().reset();
    log.clear();
    statuses.clear();
    // The round before ended with screen 1 pending. If that stayed, Ended would be true before the
    // first frame.
    sv::clear_screens();
    sv::register_screen(1, "workspace", [] { return sv::Result<void>(); });
    Package(kCatalogue);
    server.answer_version(200, R"({"version": 5})");
    fake_bundles().cached = {"d_b"};
    fake_bundles().silent = c.silent;
    Config::SetStartDeadline(1.0);
    MakeSync();
    const bool ended = Run([&] { return Ended(); });
    // Put back before the assertion, because a failed ASSERT leaves the test and would pass the
    // short deadline on to the next one.
    Config::SetStartDeadline(Config::kDefaultStartDeadline);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(Launched());
    EXPECT_TRUE(log.contains(std::string("The start did not finish within 1 s: opening the workspace with the "
                                         "models stored on this device; ") +
                             c.notFetched))
        << log.text();
    EXPECT_EQ(statuses.back(), std::string("Launching application...\n") + Sync::kLateText);
    sv::destroy_immediate(sync->node());
    sv::destroy_immediate(text->node());
    // Frame and Ended read through this pointer whenever it is set, and its node has just been
    // destroyed.
    text = nullptr;
  }
}

// A failed check is no reason to stop: the model is treated as not cached and its download is
// tried. A folder containing .. is turned away before any bundle call is made, so the calls seen
// here belong to A alone.
TEST_F(SyncTest, FailedCheckCountsAsNotCachedAndUnsafeFoldersNeverReachTheService) {
  Package(R"({"items": [{"name": "A", "directory": "d1", "assetBundleName": "a_b", "assetName": "A_asset"},
                        {"name": "Evil", "directory": "../../etc", "assetBundleName": "e_b", "assetName": "E"}]})");
  server.answer_version(200, R"({"version": 0})");
  fake_bundles().checkFailing = {"a_b"};
  MakeSync();
  ASSERT_TRUE(Run([&] { return Ended(); }));
  EXPECT_TRUE(log.contains("A not cached\nAdd tp download queue: A"));
  EXPECT_TRUE(log.contains("Evil not cached\nAdd tp download queue: Evil"));
  for (const auto& c : fake_bundles().calls) EXPECT_EQ(c.find(".."), std::string::npos) << c;
  // A downloads; Evil's folder is refused like a failed download.
  EXPECT_EQ(statuses.back(), "Error while downloading! Try again later!");
  // A has loaded and left the queue; the refused entry stays like any failed download.
  ASSERT_EQ(sync->itemDLList.size(), 1u);
  EXPECT_EQ(sync->itemDLList[0].name, "Evil");
}

// A failed version query is logged and the start goes on as if the stored version were
// current; when the service did not answer at all (no connection, a server error) the
// start screen says it runs offline.
struct FailedQuery {
  const char* name;
  // The HTTP status to answer with; 0 means no answer at all, and the test then uses a silent
  // server in place of the usual one.
  int status;
  const char* body;
  // Only the beginning of the line, as the rest holds the address or the reader's message.
  const char* logged;
  // Whether the start screen adds its offline line, which goes to the log as well.
  bool offline = false;
  // GoogleTest finds this through the argument's type and prints the name in place of the raw
  // bytes.
  friend void PrintTo(const FailedQuery& q, std::ostream* os) { *os << q.name; }
};

class SyncFailedQueryTest : public SyncTest, public ::testing::WithParamInterface<FailedQuery> {};

// The stored 3 must survive the failure, while the version held by Sync stays at 0 because no
// answer was understood. The one model is cached, so the start can finish without a download.
TEST_P(SyncFailedQueryTest, GoesOnWithTheStoredVersion) {
  const FailedQuery& q = GetParam();
  Package(R"({"items": [{"name": "A", "directory": "d1", "assetBundleName": "a_b", "assetName": "A_asset"}]})");
  ASSERT_TRUE(AppManager::Instance().SaveAppVersion(3));
  fake_bundles().cached = {"a_b"};
  // Created only for the case without an answer, but declared out here so that it keeps listening
  // until the test ends.
  std::optional<svtest::SilentServer> silent;
  if (q.status == 0) {
    silent.emplace();
    ASSERT_TRUE(Config::SetBaseAddress("http://127.0.0.1:" + std::to_string(silent->port()) + "/"));
  } else {
    server.answer_version(q.status, q.body);
  }
  MakeSync();
  // The case without an answer has to get past a 15 s limit: in frame time that is 300 frames of
  // 0.05 s, against 750 of 0.02 s.
  ASSERT_TRUE(Run([&] { return Ended(); }, q.status == 0 ? 0.05f : 0.02f));

  auto got = LogLines();
  // Positions are counted from the end of the log. The last three lines are fixed, so the failure
  // is the fourth from the end, or the fifth when the offline notice stands between them.
  const std::size_t notice = q.offline ? 1 : 0;
  ASSERT_GE(got.size(), 4u + notice);
  EXPECT_TRUE(got[got.size() - 4 - notice].starts_with(q.logged)) << got[got.size() - 4 - notice];
  if (q.offline)
    EXPECT_EQ(got[got.size() - 4], "The data service does not answer: starting with the models stored on this device");
  EXPECT_EQ(std::vector<std::string>(got.end() - 3, got.end()),
            (std::vector<std::string>{"Check cache: A", "A cached", "Download finished"}));
  EXPECT_EQ(statuses.back(), q.offline ? "Launching application...\nOffline: showing the models stored on this device"
                                       : "Launching application...");
  EXPECT_EQ(AppManager::Instance().GetAppVersion(), 3);
  EXPECT_EQ(sync->version.version, 0);
  EXPECT_TRUE(Launched());
}

// Offline means that the service itself is out of reach: a 500 or no answer. A 404 fails the query
// just the same, but it comes from a working server and adds no offline line. The answers with
// status 200 fail later, when their text is parsed.
INSTANTIATE_TEST_SUITE_P(
    Sync, SyncFailedQueryTest,
    ::testing::Values(FailedQuery{"ErrorStatus", 500, "oops", "Version info download failed: GET ", true},
                      FailedQuery{"NotJson", 200, "<html>", "Version answer not understood: "},
                      FailedQuery{"NotAnObject", 200, "[5]", "Version answer not understood: "},
                      FailedQuery{"WrongType", 200, R"({"version": "5"})", "Version answer not understood: "},
                      FailedQuery{"NoAnswer", 0, "", "Version info download failed: no answer within 15 s from http", true},
                      FailedQuery{"NotFound", 404, "gone", "Version info download failed: GET "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace sv::app
