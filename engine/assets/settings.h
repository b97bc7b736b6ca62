// The integer settings store: a handful of named integers that survive restarts (the
// stored data version "VERSION" among them). One small JSON file, {"KEY": 7, ...}, rewritten
// atomically on every change, so a crash leaves the old or the new file, never half of one.
//
// A file that cannot be parsed is logged as an error, moved aside to "<file>.bad" (kept
// to be looked at, never overwritten) and the store starts empty.
#pragma once
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/core/result.h"

namespace sv {

class SettingsStore {
 public:
  // Loads `file` now; a missing file is an empty store.
  explicit SettingsStore(std::filesystem::path file);
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  const std::filesystem::path& file() const { return file_; }

  int get_int(std::string_view key, int fallback = 0) const;
  bool has_key(std::string_view key) const;
  // Each change is saved at once. When saving fails the change still holds in memory for
  // this run; the error is logged and returned.
  Result<void> set_int(std::string_view key, int value);
  Result<void> delete_key(std::string_view key);
  Result<void> delete_all();

 private:
  void load();
  Result<void> save_locked();

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::map<std::string, int, std::less<>> values_;
};

// The store of the current data folder, data_folder() / "settings.json"; it is reopened
// when the data folder setting changes. Main thread only: a later call after a change of
// data folder invalidates the reference.
SettingsStore& settings();

}  // namespace sv
