// The `shadeview` command line as a user meets it: every command's --help, `run` without a
// service named, the embedded data service's remembered port, and the demo run twice on one
// data folder, the second run finding every model in the cache.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "apps/shadeview-service/data_service.h"
#include "apps/shadeview/embedded_service.h"
#include "engine/assets/data_folder.h"
#include "engine/assets/settings.h"
#include "engine/assets/sha256.h"
#include "tests/support/temp_dir.h"

namespace sv::app {

namespace {

namespace fs = std::filesystem;
using sv::test::TempDir;

// The result of one finished command. The default code of -1 stays when the pipe could not be
// opened, and it matches none of the codes 0, 1 and 2 that the tests expect.
struct Ran {
  int code = -1;
  std::string output;  // stdout and stderr
};

// Runs the built binary through the shell and waits for its end. The arguments are pasted into the
// command text unescaped, so callers put single quotes around every path they pass.
Ran shadeview(const std::string& args) {
  // The share sheet only leaves its record.
  const std::string command = std::string("env -u SV_SHARE_COMMAND '") + SV_SHADEVIEW_BIN + "' " + args + " 2>&1";
  Ran r;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return r;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) r.output.append(buf, n);
  // Called only once the read loop has met the end of the output: a child still writing into a
  // full pipe would block, and pclose waits for it.
  const int status = ::pclose(pipe);
  // The exit status means something only after a normal exit; any other ending is reported as -1.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// True when the output holds exactly this line, leading spaces included. The newline put in front
// lets the first line match too; the last line matches only if it ends in a newline. "sunset
// 20:45" is not found in "sunset 20:45:10".
bool has_line(const std::string& output, const std::string& line) {
  return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

struct HelpCase {
  const char* args;
  const char* expected;  // the start of the usage printed
};

class Help : public ::testing::TestWithParam<HelpCase> {};

// The search for "unknown option" matters for the case with --bogus: help has to win over a bad
// option standing before it, without a complaint about that option.
TEST_P(Help, PrintsTheUsageAndExitsZero) {
  const Ran r = shadeview(GetParam().args);
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_NE(r.output.find(GetParam().expected), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("unknown option"), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Help,
    ::testing::Values(HelpCase{"--help", "usage:\n  shadeview start"}, HelpCase{"-h", "usage:\n  shadeview start"},
                      HelpCase{"start --help", "usage: shadeview start "},
                      HelpCase{"run --help", "usage: shadeview run "},
                      HelpCase{"demo --help", "usage: shadeview demo "},
                      HelpCase{"window --help", "usage: shadeview window "},
                      HelpCase{"sun --help", "usage: shadeview sun "},
                      // Wherever it stands, and whatever else is on the line.
                      HelpCase{"start --data /nonexistent/x -h", "usage: shadeview start "},
                      HelpCase{"run --bogus --help", "usage: shadeview run "}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, and each must be
      // unique. Other characters become underscores and the index is appended: "--help" at index 0
      // gives "__help_0", "-h" at index 1 gives "_h_1".
      std::string n;
      for (const char* c = info.param.args; *c; ++c) n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return n + "_" + std::to_string(info.index);
    });

// A start that cannot even write the catalogue's working copy ends on "Database not
// found!", and its last line says why, not only the lines above it.
TEST(StartCommand, AnEndStateNamesItsCauseOnTheLastLine) {
  TempDir dir;
  // A plain file stands where the data folder should be, so creating anything below it fails with
  // "Not a directory", whichever user runs the test.
  const fs::path not_a_folder = dir.path() / "data";
  FILE* f = std::fopen(not_a_folder.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  const Ran r = shadeview("start --service https://127.0.0.1:1/ --data '" + not_a_folder.string() + "'");
  EXPECT_EQ(r.code, 1) << r.output;
  // Drops the trailing newlines, then keeps what follows the last one left: "a\nb\n" becomes
  // "a\nb", then "b". With a single line find_last_of gives npos, and npos + 1 wraps to 0, which
  // keeps the whole line.
  std::string last = r.output.substr(0, r.output.find_last_not_of('\n') + 1);
  last = last.substr(last.find_last_of('\n') + 1);
  EXPECT_TRUE(last.starts_with("shadeview: start-up ended: Database not found! Restart the application (Catalogue "
                               "copy failed: "))
      << last;
  EXPECT_NE(last.find("Not a directory"), std::string::npos) << last;
}

// One app to a data folder: a second one says the folder is in use, by which process,
// instead of downloading everything again beside the first and pruning its cache.
TEST(StartCommand, ASecondInstanceOnTheSameDataFolderSaysItIsInUse) {
  TempDir dir;
  {
    // The lock is taken in the test's own process and held to the end of this block, so the
    // process number the command must print is the test's own.
    auto held = sv::DataFolderLock::acquire(dir.path());
    ASSERT_TRUE(held) << held.error().message;
    const Ran r = shadeview("start --service https://127.0.0.1:1/ --data '" + dir.path().string() + "'");
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("is in use by another shadeview (process " + std::to_string(::getpid()) + ")"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(dir.path() / "menu.json"));  // it touched nothing
  }
  // The lock went with the block above. Only the "in use" message is ruled out here; how this
  // start ends otherwise is left open.
  const Ran after = shadeview("start --service https://127.0.0.1:1/ --data '" + dir.path().string() + "'");
  EXPECT_EQ(after.output.find("in use"), std::string::npos) << after.output;
}

TEST(SunCommand, PrintsAzimuthAndElevationFirstThenTheDaysSunTimes) {
  // 13:00 at an offset of 2 hours is 11:00 UTC; the sunrise and sunset expected below are in the
  // same local time.
  const Ran r = shadeview("sun --lat 47.5 --lon 19.04 --date 2027-06-21 --time 13:00 --utc-offset 2");
  ASSERT_EQ(r.code, 0) << r.output;
  double az = 0, el = 0;
  // The format is matched from the first character, so this also proves that the azimuth line
  // comes first. The count of 2 says that both numbers were read.
  ASSERT_EQ(std::sscanf(r.output.c_str(), "azimuth %lf elevation %lf\n", &az, &el), 2) << r.output;
  // PyEphem: 188.06, 65.77 (geometric).
  EXPECT_NEAR(az, 188.06, 0.05);
  EXPECT_NEAR(el, 65.77, 0.05);
  EXPECT_TRUE(has_line(r.output, "sunrise 04:46")) << r.output;
  EXPECT_TRUE(has_line(r.output, "sunset 20:45")) << r.output;
}

// Exit code 2 stands for a command line that cannot be used, as against 1 for a start that failed.
// 30 February is well formed and is refused by the calendar check, with a message of its own.
TEST(SunCommand, RefusesWhatItCannotReadNamingTheOption) {
  const struct {
    const char* args;
    const char* says;
  } cases[] = {
      {"sun --lat 47.5 --lon 19 --date 2027-06-21 --time 13:00", "--utc-offset is missing"},
      {"sun --lat north --lon 19 --date 2027-06-21 --time 13:00 --utc-offset 2", "--lat takes a number"},
      {"sun --lat 47.5 --lon 19 --date 21.6.2027 --time 13:00 --utc-offset 2", "--date takes a date"},
      {"sun --lat 47.5 --lon 19 --date 2027-02-30 --time 13:00 --utc-offset 2", "day 30 is not in month 2"},
      {"sun --lat 95 --lon 19 --date 2027-06-21 --time 13:00 --utc-offset 2", "latitude must be"},
  };
  for (const auto& c : cases) {
    const Ran r = shadeview(c.args);
    EXPECT_EQ(r.code, 2) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
}

// Covers no command at all, an unknown command, an unknown option, and an option whose value is
// missing.
TEST(CommandLine, UnknownCommandsAndOptionsStillFailWithTwo) {
  for (const char* args : {"", "fly", "start --bogus", "start --data"}) {
    const Ran r = shadeview(args);
    EXPECT_EQ(r.code, 2) << args << "\n" << r.output;
    EXPECT_NE(r.output.find("usage"), std::string::npos) << args << "\n" << r.output;
  }
}

TEST(CommandLine, RunWithoutAServiceStartsTheEmbeddedOne) {
  TempDir tmp("sv-run");
  sv::test::write_text(tmp / "script.txt",
                       "expect-text Canvas/MainMenu/CatalogueButton Products\n"
                       "tap Canvas/MainMenu/CatalogueButton\n"
                       "wait 0.5\n"
                       "expect-text Canvas/CategoriesMenu/Viewport/CategoriesParent/Categorie[0] Blinds\n");
  const Ran r = shadeview("run --script '" + (tmp / "script.txt").string() + "' --data '" + (tmp / "data").string() + "'");
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_TRUE(has_line(r.output, "Launching application...")) << r.output;
  // The text stops at the colon because the embedded service's port is not known beforehand.
  EXPECT_NE(r.output.find("Version info download finished: https://127.0.0.1:"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("data.example.com"), std::string::npos) << r.output;
}

// Every cache entry (its path below the cache) with what tells a rewrite apart: inode and
// modification time.
std::map<std::string, std::pair<ino_t, std::int64_t>> cache_entries(const fs::path& data) {
  std::map<std::string, std::pair<ino_t, std::int64_t>> out;
  // With an error code nothing throws: a missing cache folder yields the end iterator at once and
  // so an empty map, and a failed step ends the walk.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(data / "download-cache", ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Only files named by a content hash count as entries; whatever else lies in the cache folder
    // is passed over.
    if (!sv::is_content_hash(it->path().filename().string())) continue;
    struct stat st {};
    if (::stat(it->path().c_str(), &st) != 0) continue;
    // Seconds and nanoseconds are joined into one number, 5 s and 7 ns giving 5000000007, so a
    // rewrite within the same second still shows.
    out[fs::relative(it->path(), data).string()] = {st.st_ino,
                                                    st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return out;
}

TEST(CommandLine, TheSecondDemoOnOneDataFolderFindsEveryModelCachedAndDownloadsNothing) {
  TempDir tmp("sv-demo-twice");
  // Both runs get the very same arguments; the data folder is the only thing that carries state
  // from the first to the second.
  const std::string args = "demo --headless --data '" + (tmp / "data").string() + "' --out '" +
                           (tmp / "demo.png").string() + "' --no-catalogue";
  const Ran first = shadeview(args);
  ASSERT_EQ(first.code, 0) << first.output;
  EXPECT_TRUE(has_line(first.output, "  Add tp download queue: Framed blind")) << first.output;
  EXPECT_TRUE(has_line(first.output, "Loading models: 1")) << first.output;
  const auto after_first = cache_entries(tmp / "data");
  // Without this check, two empty maps would compare equal at the end and the test would prove
  // nothing.
  ASSERT_FALSE(after_first.empty()) << first.output;

  const Ran second = shadeview(args);
  ASSERT_EQ(second.code, 0) << second.output;
  // Same address as before, so the same cache keys.
  const auto address = [](const std::string& out) {
    // Takes the text from "Data service on " to the end of that line, or an empty string when the
    // line is absent. That is why the first address is checked for being non-empty before the two
    // are compared.
    const std::size_t at = out.find("Data service on ");
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
  };
  EXPECT_FALSE(address(first.output).empty()) << first.output;
  EXPECT_EQ(address(second.output), address(first.output));
  EXPECT_TRUE(has_line(second.output, "  Framed blind cached")) << second.output;
  EXPECT_TRUE(has_line(second.output, "Launching application...")) << second.output;
  EXPECT_EQ(second.output.find(" not cached"), std::string::npos) << second.output;
  EXPECT_EQ(second.output.find("Add tp download queue"), std::string::npos) << second.output;
  EXPECT_EQ(second.output.find("Loading models"), std::string::npos) << second.output;
  // Nothing was stored again: the very same files, untouched, and no more of them.
  EXPECT_EQ(cache_entries(tmp / "data"), after_first);
}

// In-process: the embedded service of one data folder keeps its port from run to run and
// moves only when that port is taken.
class EmbeddedService : public ::testing::Test {
 protected:
  fs::path data() const { return tmp_ / "data"; }
  // Opens the settings file anew at each call, so the answer is what the service left on disk; 0
  // means that no port is stored.
  int remembered() const { return sv::SettingsStore(data() / "embedded-service.json").get_int("PORT", 0); }
  TempDir tmp_{"sv-embedded"};
  const fs::path root_ = SV_BINARY_DIR "/service";
};

TEST_F(EmbeddedService, KeepsItsPortFromOneRunToTheNext) {
  int port = 0;
  {
    // The first service lives only in this block. It has to be gone before the second start, or
    // its port would still be taken and the second would move to another.
    auto first = sv::start_embedded_service(data(), root_);
    ASSERT_TRUE(first) << first.error().message;
    port = (*first)->port();
    ASSERT_GT(port, 0);
    EXPECT_EQ(remembered(), port);
  }
  auto second = sv::start_embedded_service(data(), root_);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ((*second)->port(), port);
  EXPECT_EQ((*second)->base_url(), "https://127.0.0.1:" + std::to_string(port) + "/");
}

TEST_F(EmbeddedService, TakesAnotherPortWhenItsOwnIsTakenAndRemembersThatOne) {
  // Someone else listens on the remembered port.
  const int squatter = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(squatter, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The port is left at 0, so the system picks a free one at bind; getsockname then reads back
  // which one it was.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(squatter, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(squatter, 1), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(::getsockname(squatter, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const int taken = ntohs(a.sin_port);
  fs::create_directories(data());
  // Stored before the start, so the service finds a remembered port that the listening socket
  // above already holds.
  ASSERT_TRUE(sv::SettingsStore(data() / "embedded-service.json").set_int("PORT", taken));

  // The socket stays open across the start to keep the port taken, and is closed before the checks
  // so that a failed one cannot leave it open.
  auto service = sv::start_embedded_service(data(), root_);
  ::close(squatter);
  ASSERT_TRUE(service) << service.error().message;
  EXPECT_NE((*service)->port(), taken);
  EXPECT_EQ(remembered(), (*service)->port());
}

TEST_F(EmbeddedService, AnUnreadablePortFileStartsOnAFreePort) {
  sv::test::write_text(data() / "embedded-service.json", "{not json");
  auto service = sv::start_embedded_service(data(), root_);
  ASSERT_TRUE(service) << service.error().message;
  EXPECT_GT((*service)->port(), 0);
  // The unreadable file has been replaced by one that holds the new port, so a later start can
  // read it again.
  EXPECT_EQ(remembered(), (*service)->port());
}

}  // namespace

}  // namespace sv::app
