// publish_file's durability, seen at the system calls: the bytes are synced before the
// temporary file takes its final name, and the folder after. This program's own fsync and
// rename stand in front of the C library's (the executable's symbols come first), record
// the calls and pass them on; nothing else in this program uses them.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "apps/shadeview-service/data_service.h"
#include "tests/support/temp_dir.h"

namespace {

std::mutex g_mutex;
std::vector<std::string> g_calls;  // "fsync <path>", "rename <from> <to>"
bool g_recording = false;

std::string path_of(int fd) {
  char buf[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  return n < 0 ? std::string("?") : std::string(buf, static_cast<std::size_t>(n));
}

void record(std::string call) {
  std::lock_guard lock(g_mutex);
  if (g_recording) g_calls.push_back(std::move(call));
}

}  // namespace

extern "C" int fsync(int fd) {
  record("fsync " + path_of(fd));
  static auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}

extern "C" int rename(const char* from, const char* to) {
  record(std::string("rename ") + from + " " + to);
  static auto real = reinterpret_cast<int (*)(const char*, const char*)>(::dlsym(RTLD_NEXT, "rename"));
  return real(from, to);
}

namespace {

namespace fs = std::filesystem;

TEST(PublishFile, SyncsTheBytesBeforeTheRenameAndTheFolderAfter) {
  sv::test::TempDir tmp("sv-publish");
  const fs::path root = fs::canonical(tmp.path());
  sv::test::write_text(root / "v7/index.json", "{\"version\": 1}\n");
  {
    std::lock_guard lock(g_mutex);
    g_calls.clear();
    g_recording = true;
  }
  auto published = sv::service::publish_file(root, "v7/index.json", "{\"version\": 2}\n");
  std::vector<std::string> calls;
  {
    std::lock_guard lock(g_mutex);
    g_recording = false;
    calls = g_calls;
  }
  ASSERT_TRUE(published) << published.error().message;

  std::string all;
  for (const auto& c : calls) all += "  " + c + "\n";
  const auto renamed = std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("rename "); });
  ASSERT_NE(renamed, calls.end()) << all;
  const std::string from = renamed->substr(7, renamed->find(' ', 7) - 7);
  EXPECT_EQ(renamed->substr(7 + from.size() + 1), (root / "v7/index.json").string());
  EXPECT_NE(std::find(calls.begin(), renamed, "fsync " + from), renamed) << "not synced before the rename:\n" << all;
  EXPECT_NE(std::find(renamed, calls.end(), "fsync " + (root / "v7").string()), calls.end())
      << "the folder is not synced after the rename:\n" << all;

  std::ifstream in(root / "v7/index.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "{\"version\": 2}\n");
  EXPECT_EQ(sv::test::files_below(root), std::vector<std::string>{"v7/index.json"});
}

}  // namespace
