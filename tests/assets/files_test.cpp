/*
 * Checks reading and atomic writing of files, and the choice of the folder that holds the
 * program's data. Reads must tell a missing file from something that can't be read as a file, and
 * must not block; writes must replace the target whole or leave nothing behind. The data folder
 * depends on a process-wide setting and on the environment, so its fixture saves and restores both
 * around each test.
 */
#include "engine/assets/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "engine/assets/data_folder.h"
#include "tests/support/temp_dir.h"

namespace sv {
namespace {

TEST(Files, MissingFileIsNotFound) {
  test::TempDir dir;
  auto r = read_file_text(dir / "menu.json");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::not_found);
  EXPECT_NE(r.error().message.find("menu.json"), std::string::npos);
  // A folder exists but can't be read as a file, so it gives io and not not_found.
  auto d = read_file_bytes(dir.path());
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().kind, ErrorKind::io);
}

TEST(Files, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  {
    const auto p = dir / "fifo";
    // Blocking here would hang for ever: a FIFO with no writer.
    auto r = std::async(std::launch::async, [p] { return read_file_text(p); });
    // On a timeout the reader has to be released before FAIL returns, because the future's
    // destructor waits for its thread. Opening the write end lets a blocked open go on, and
    // O_NONBLOCK keeps this open from hanging when there is no reader.
    if (r.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
      int unblock = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
      if (unblock >= 0) ::close(unblock);
      FAIL() << "read blocked";
    }
    auto got = r.get();
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().kind, ErrorKind::io);
    EXPECT_NE(got.error().message.find("not a regular file"), std::string::npos) << got.error().message;
  }
}

TEST(Files, AtomicWriteReplacesAndLeavesNoTemp) {
  test::TempDir dir;
  // The "sub" folder does not exist yet; the write has to create it.
  auto file = dir / "sub/menu.json";
  ASSERT_TRUE(write_file_atomic(file, std::string_view("first")).ok());
  ASSERT_TRUE(write_file_atomic(file, std::string_view("second, longer")).ok());
  EXPECT_EQ(*read_file_text(file), "second, longer");
  EXPECT_EQ(test::files_below(dir.path()), std::vector<std::string>{"sub/menu.json"});
}

TEST(Files, FailedAtomicWriteLeavesNoTemp) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "taken/child");  // rename over a non-empty folder fails
  auto r = write_file_atomic(dir / "taken", std::string_view("x"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::io);
  // "taken" and "child" are folders and the listing holds files only, so an empty list means no
  // temporary file was left.
  EXPECT_TRUE(test::files_below(dir.path()).empty());
}

class DataFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* x = std::getenv("XDG_DATA_HOME")) saved_xdg_ = x;
    if (const char* h = std::getenv("HOME")) saved_home_ = h;
  }
  void TearDown() override {
    restore("XDG_DATA_HOME", saved_xdg_);
    restore("HOME", saved_home_);
    set_data_folder({});
  }
  // An empty optional means the variable was not set at all. It is then unset again, which is not
  // the same as setting it to an empty string.
  static void restore(const char* name, const std::optional<std::string>& v) {
    if (v)
      ::setenv(name, v->c_str(), 1);
    else
      ::unsetenv(name);
  }
  std::optional<std::string> saved_xdg_, saved_home_;
};

TEST_F(DataFolder, DefaultFollowsXdgThenHome) {
  set_data_folder({});
  ::setenv("HOME", "/home/tester", 1);
  ::setenv("XDG_DATA_HOME", "/xdg", 1);
  EXPECT_EQ(data_folder(), std::filesystem::path("/xdg/shadeview"));
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  // The XDG rules allow absolute paths only, so a relative value is passed over in favour of HOME.
  EXPECT_EQ(data_folder(), std::filesystem::path("/home/tester/.local/share/shadeview"));
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(data_folder(), std::filesystem::path("/home/tester/.local/share/shadeview"));
}

TEST_F(DataFolder, SettingWinsAndIsCreatedOnDemand) {
  test::TempDir dir;
  set_data_folder(dir / "app/data");
  EXPECT_EQ(data_folder(), dir / "app/data");
  // Choosing the folder touches no disk; only ensure_data_folder creates it.
  EXPECT_FALSE(std::filesystem::exists(dir / "app/data"));
  auto made = ensure_data_folder();
  ASSERT_TRUE(made.ok());
  EXPECT_TRUE(std::filesystem::is_directory(*made));
  EXPECT_EQ(*data_path("menu.json"), dir / "app/data/menu.json");
  // A name that climbs out of the data folder is refused, not resolved.
  auto bad = data_path("../outside");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, ErrorKind::refused_name);
}

}  // namespace
}  // namespace sv
