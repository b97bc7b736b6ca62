#include "engine/assets/data_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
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

}  // namespace sv
