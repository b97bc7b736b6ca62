/*
 * Runs real share requests against a scratch directory: each successful request writes a JSON
 * record beside the shared file, and a configured command is then started as a child process. The
 * command is process-wide, so the fixture clears it after each test. Callers keep the returned pid
 * and wait on it before looking at the command's output.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/platform/share.h"

namespace fs = std::filesystem;

namespace sv {
namespace {

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the path keeps test processes running side by side from deleting each
    // other's files.
    dir = fs::path(SV_BINARY_DIR) / "share_test" / std::to_string(::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A name a shell would split and expand: it must reach the command as one argument.
    picture = dir / "my shot; $(touch pwned) 'x'.png";
    std::ofstream(picture, std::ios::binary) << "PNGDATA";
  }
  void TearDown() override {
    set_share_command({});
    fs::remove_all(dir);
  }
  fs::path dir, picture;
};

TEST_F(ShareTest, WritesTheRecordBesideTheFile) {
  set_share_command({});
  auto r = share_file({picture.string(), "Subject line", "Some \"text\"\nover lines"});
  ASSERT_TRUE(r) << r.error().message;
  // With no command set, only the record is written and -1 stands for "no process".
  EXPECT_EQ(r->pid, -1);
  EXPECT_EQ(r->record_path, picture.string() + ".share.json");
  auto j = nlohmann::json::parse(read_all(r->record_path));
  EXPECT_EQ(j["file"], picture.string());
  EXPECT_EQ(j["subject"], "Subject line");
  EXPECT_EQ(j["text"], "Some \"text\"\nover lines");
}

TEST_F(ShareTest, RunsTheCommandWithThePathAsOneArgument) {
  fs::path copy = dir / "copy.png";
  // The {file} word is replaced by the picture's path, so cp receives exactly a source and a
  // destination.
  set_share_command({"cp", "{file}", copy.string()});
  auto r = share_file({picture.string(), "s", "t"});
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_GT(r->pid, 0);
  auto status = wait_share_command(r->pid);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(read_all(copy), "PNGDATA");
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  // A relative touch run by a shell would land in the working directory, so that is checked as
  // well as the scratch directory.
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(ShareTest, WithoutAPlaceholderThePathIsAppended) {
  fs::path out = dir / "out";
  fs::create_directories(out);
  // cp -t takes its destination first, which lets the source path come last.
  set_share_command({"cp", "-t", out.string()});
  auto r = share_file({picture.string(), "", ""});
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(*wait_share_command(r->pid), 0);
  EXPECT_EQ(read_all(out / picture.filename()), "PNGDATA");
}

TEST_F(ShareTest, FailuresSayWhat) {
  auto missing = share_file({(dir / "nope.png").string(), "", ""});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
  EXPECT_NE(missing.error().message.find("nope.png"), std::string::npos);
  // A missing source is refused without leaving a record behind.
  EXPECT_FALSE(fs::exists(dir / "nope.png.share.json"));

  set_share_command({"/nonexistent/share-tool"});
  auto bad = share_file({picture.string(), "", ""});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("/nonexistent/share-tool"), std::string::npos);
  EXPECT_TRUE(fs::exists(picture.string() + ".share.json"));  // the request itself is kept

  // A pid that is not a child of this process yields an error, not an exit status.
  EXPECT_FALSE(wait_share_command(123456789));
}

TEST(ShareCommandLine, SplitsOnBlanksAndKeepsQuotedWords) {
  EXPECT_EQ(parse_command_line("  xdg-open  "), (std::vector<std::string>{"xdg-open"}));
  EXPECT_EQ(parse_command_line("tool --title 'My App' \"{file}\" a\"b c\"d"),
            (std::vector<std::string>{"tool", "--title", "My App", "{file}", "ab cd"}));
  // Quotes alone make an empty argument, while blanks alone make none.
  EXPECT_EQ(parse_command_line("say ''"), (std::vector<std::string>{"say", ""}));
  EXPECT_TRUE(parse_command_line("").empty());
}

}  // namespace
}  // namespace sv
