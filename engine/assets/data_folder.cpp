#include "engine/assets/data_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/assets/files.h"
#include "engine/assets/safe_name.h"

namespace sv {
namespace {

std::mutex g_mutex;
std::filesystem::path g_folder;  // empty: default

std::filesystem::path home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  // No HOME (daemons, some CI runners): ask the password database.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return std::filesystem::current_path();
}

std::filesystem::path default_folder() {
  // The XDG rules say a relative XDG_DATA_HOME is invalid and must be ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg) / "shadeview";
  return home_folder() / ".local" / "share" / "shadeview";
}

}  // namespace

void set_data_folder(std::filesystem::path folder) {
  std::lock_guard lock(g_mutex);
  g_folder = std::move(folder);
}

std::filesystem::path data_folder() {
  {
    std::lock_guard lock(g_mutex);
    if (!g_folder.empty()) return g_folder;
  }
  return default_folder();
}

Result<std::filesystem::path> ensure_data_folder() {
  std::filesystem::path folder = data_folder();
  if (auto ok = ensure_directory(folder); !ok) return ok.error();
  return folder;
}

Result<std::filesystem::path> data_path(std::string_view relative) {
  return safe_join(data_folder(), relative, "data path");
}

namespace {
// The folders this process holds: their lock file and how many holders share it.
struct Held {
  int fd = -1;
  int count = 0;
};
std::mutex g_locks_mutex;
std::map<std::string, Held>& held_locks() {
  static std::map<std::string, Held> m;
  return m;
}
}  // namespace

Result<DataFolderLock> DataFolderLock::acquire(const std::filesystem::path& folder) {
  DataFolderLock out;
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, ec);
  if (ec) canonical = folder;
  const std::string key = canonical.string();
  std::lock_guard lock(g_locks_mutex);
  if (auto it = held_locks().find(key); it != held_locks().end()) {
    ++it->second.count;
    out.key_ = key;
    return out;
  }
  if (!ensure_directory(canonical)) return out;  // no folder to lock: its own errors follow
  const std::filesystem::path file = canonical / kLockFile;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return out;  // read-only and the like: nothing to share it with safely anyway
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    char pid[32] = {};
    const ssize_t n = ::pread(fd, pid, sizeof pid - 1, 0);
    ::close(fd);
    if (err != EWOULDBLOCK) return out;
    std::string holder = n > 0 ? std::string(pid, static_cast<std::size_t>(n)) : std::string();
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
    return make_error(ErrorKind::invalid, "the data folder " + canonical.string() + " is in use by another shadeview" +
                                              (holder.empty() ? std::string() : " (process " + holder + ")") +
                                              "; close it, or start this one with another --data folder");
  }
  const std::string me = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, me.data(), me.size(), 0);
  held_locks()[key] = Held{fd, 1};
  out.key_ = key;
  return out;
}

DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept : key_(std::move(other.key_)) { other.key_.clear(); }

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept {
  if (this != &other) {
    DataFolderLock old(std::move(*this));
    key_ = std::move(other.key_);
    other.key_.clear();
  }
  return *this;
}

DataFolderLock::~DataFolderLock() {
  if (key_.empty()) return;
  std::lock_guard lock(g_locks_mutex);
  auto it = held_locks().find(key_);
  if (it == held_locks().end() || --it->second.count > 0) return;
  // The file stays: removing it would let a third process lock a new file while a second
  // still waits on the old one.
  ::close(it->second.fd);
  held_locks().erase(it);
}

}  // namespace sv
