/*
 * Checks that integer settings survive in a JSON file, and that a store opened on an unusable file
 * starts empty instead of failing. Most tests write through one SettingsStore and open a second on
 * the same path, so the value must come from disk and not from memory. Unreadable contents are
 * expected to be logged and moved to a ".bad" name before the next save writes a new file. The
 * last test covers the shared store, whose file depends on the current data folder.
 */
#include "engine/assets/settings.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>

#include "engine/assets/data_folder.h"
#include "engine/assets/files.h"
#include "engine/core/log.h"
#include "tests/support/temp_dir.h"

namespace sv {
namespace {

TEST(Settings, AFifoInPlaceOfTheFileNeitherBlocksNorSurvivesTheNextSave) {
  test::TempDir dir;
  auto file = dir / "settings.json";
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  LogCapture log;
  // Opening a FIFO for reading can wait for a writer without end, so the store is built on another
  // thread and given three seconds.
  auto opened = std::async(std::launch::async, [file] { return std::make_unique<SettingsStore>(file); });
  if (opened.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
    // Opening the write end releases a blocked reader. Without it the test would hang on return,
    // since the future from std::async waits for its task when destroyed. O_NONBLOCK makes this
    // open fail at once if there is no reader.
    int unblock = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) ::close(unblock);
    FAIL() << "opening the settings blocked on a FIFO";
  }
  auto store = opened.get();
  // The odd fallback of -5 shows that the key is absent; the default of 0 could be mistaken for a
  // stored value.
  EXPECT_EQ(store->get_int("VERSION", -5), -5);
  EXPECT_TRUE(log.contains("not a regular file")) << log.text();
  ASSERT_TRUE(store->set_int("VERSION", 4).ok());
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
  EXPECT_EQ(SettingsStore(file).get_int("VERSION"), 4);
}

TEST(Settings, RoundTripAcrossReopen) {
  test::TempDir dir;
  auto file = dir / "settings.json";
  {
    SettingsStore s(file);
    EXPECT_FALSE(s.has_key("VERSION"));
    EXPECT_EQ(s.get_int("VERSION"), 0);
    EXPECT_EQ(s.get_int("VERSION", 5), 5);
    ASSERT_TRUE(s.set_int("VERSION", 7).ok());
    ASSERT_TRUE(s.set_int("NEG", -1).ok());
    ASSERT_TRUE(s.set_int("MAX", 2147483647).ok());
    ASSERT_TRUE(s.set_int("GONE", 3).ok());
    ASSERT_TRUE(s.delete_key("GONE").ok());
  }
  SettingsStore again(file);
  EXPECT_EQ(again.get_int("VERSION"), 7);
  EXPECT_EQ(again.get_int("NEG"), -1);
  EXPECT_EQ(again.get_int("MAX"), 2147483647);
  EXPECT_FALSE(again.has_key("GONE"));
  ASSERT_TRUE(again.delete_all().ok());
  EXPECT_FALSE(SettingsStore(file).has_key("VERSION"));
}

TEST(Settings, WritesAtomicallyWithoutTempLeft) {
  test::TempDir dir;
  SettingsStore s(dir / "data/settings.json");  // folder made on first save
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(s.set_int(std::string("K").append(std::to_string(i)), i).ok());
  EXPECT_EQ(test::files_below(dir.path()), std::vector<std::string>{"data/settings.json"});
}

TEST(Settings, CorruptFileIsMovedAsideAndReported) {
  test::TempDir dir;
  auto file = dir / "settings.json";
  // In order: cut-off JSON, a top level that is not an object, a value of the wrong type, and a
  // number beyond the range of int.
  const char* cases[] = {"{\"VERSION\": 7", "[1,2]", "{\"VERSION\": \"seven\"}", "{\"VERSION\": 1e20}"};
  for (const char* text : cases) {
    // Clears the ".bad" file of the previous case too; otherwise this one would be moved to
    // "settings.json.bad.1" and the checks below would read old contents.
    std::filesystem::remove_all(dir.path());
    test::write_text(file, text);
    LogCapture log;
    SettingsStore s(file);
    EXPECT_FALSE(s.has_key("VERSION")) << text;
    EXPECT_TRUE(log.contains("settings.json")) << log.text();
    EXPECT_TRUE(log.contains("settings.json.bad")) << log.text();
    // The bad contents survive to be looked at; a save starts a fresh file.
    EXPECT_EQ(*read_file_text(dir / "settings.json.bad"), text);
    ASSERT_TRUE(s.set_int("VERSION", 1).ok());
    EXPECT_EQ(SettingsStore(file).get_int("VERSION"), 1);
  }
}

TEST(Settings, SecondCorruptFileDoesNotOverwriteTheFirst) {
  test::TempDir dir;
  auto file = dir / "settings.json";
  test::write_text(file, "first garbage");
  { LogCapture quiet; SettingsStore s(file); }
  test::write_text(file, "second garbage");
  { LogCapture quiet; SettingsStore s(file); }
  EXPECT_EQ(*read_file_text(dir / "settings.json.bad"), "first garbage");
  EXPECT_EQ(*read_file_text(dir / "settings.json.bad.1"), "second garbage");
}

TEST(Settings, GlobalStoreFollowsTheDataFolder) {
  test::TempDir a, b;
  set_data_folder(a.path());
  ASSERT_TRUE(settings().set_int("VERSION", 3).ok());
  set_data_folder(b.path());
  // The folder b has no settings file, so the 3 saved under a must not show here; it has to
  // reappear after switching back.
  EXPECT_EQ(settings().get_int("VERSION"), 0);
  set_data_folder(a.path());
  EXPECT_EQ(settings().get_int("VERSION"), 3);
  EXPECT_TRUE(std::filesystem::exists(a / "settings.json"));
  set_data_folder({});
}

}  // namespace
}  // namespace sv
