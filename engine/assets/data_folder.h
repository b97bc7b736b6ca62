// The app's private, writable data folder: the catalogue's working copy, settings, the
// download cache, screenshots and downloaded files live here.
//
// Default: $XDG_DATA_HOME/shadeview when XDG_DATA_HOME is an absolute path, otherwise
// ~/.local/share/shadeview. The folder is created on demand, not by reading the setting.
#pragma once
#include <filesystem>
#include <string_view>

#include "engine/core/result.h"

namespace sv {

void set_data_folder(std::filesystem::path folder);  // empty path: back to the default
std::filesystem::path data_folder();                 // the setting; may not exist yet

// data_folder(), created with its parents if missing.
Result<std::filesystem::path> ensure_data_folder();

// data_folder() / relative, checked with check_relative_path; nothing is created.
Result<std::filesystem::path> data_path(std::string_view relative);

// One running app to a data folder: two would download the same models side by side and
// each prune the other's cache. Held for the life of the object (an advisory lock on
// kLockFile, which also names the holder's process); the same process may take it again.
// Where the folder cannot hold a lock (read-only, not a folder), acquire succeeds without
// one and the app meets that folder's own errors later, as before.
class DataFolderLock {
 public:
  static constexpr const char* kLockFile = "instance.lock";
  // Fails (kind invalid) when another process holds the folder.
  static Result<DataFolderLock> acquire(const std::filesystem::path& folder);
  DataFolderLock(DataFolderLock&& other) noexcept;
  DataFolderLock& operator=(DataFolderLock&& other) noexcept;
  ~DataFolderLock();
  bool held() const { return !key_.empty(); }

 private:
  DataFolderLock() = default;
  std::string key_;  // the folder, as the process-wide table knows it
};

}  // namespace sv
