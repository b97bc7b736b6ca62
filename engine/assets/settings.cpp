/*
 * Keeps named integers in a map that mirrors one JSON file. The constructor loads the file, reads
 * are answered from memory, and a change updates the map and then writes the whole file again.
 * Each store's mutex covers both its map and its saves. settings() holds the one shared store and
 * replaces it when the data folder's path changes.
 */
#include "engine/assets/settings.h"

#include <cstdio>
#include <memory>
#include <system_error>

#include "engine/assets/data_folder.h"
#include "engine/assets/files.h"
#include "engine/assets/json_records.h"
#include "engine/core/log.h"

namespace sv {
namespace {

// "<file>.bad", or "<file>.bad.N" when earlier bad files are still there.
std::filesystem::path free_bad_name(const std::filesystem::path& file) {
  std::error_code ec;
  // For settings.json the first choice is settings.json.bad, then settings.json.bad.1,
  // settings.json.bad.2 and so on. The error_code overload of exists reports trouble without
  // throwing.
  std::filesystem::path bad = file.string() + ".bad";
  for (int n = 1; std::filesystem::exists(bad, ec) && n < 1000; ++n) bad = file.string() + ".bad." + std::to_string(n);
  return bad;
}

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) { load(); }

void SettingsStore::load() {
  std::lock_guard lock(mutex_);
  values_.clear();
  auto text = read_file_text(file_);
  if (!text) {
    // A missing file is normal on a first start, so only other read errors are logged.
    if (text.error().kind != ErrorKind::not_found)
      log_error("settings: cannot read " + file_.string() + " (" + text.error().message + "); using empty settings");
    return;
  }
  auto parsed = from_json_text<std::map<std::string, int, std::less<>>>(*text, file_.string());
  if (parsed) {
    values_ = std::move(*parsed);
    return;
  }
  std::filesystem::path bad = free_bad_name(file_);
  if (std::rename(file_.c_str(), bad.c_str()) == 0) {
    log_error("settings: " + parsed.error().message + "; moved the file to " + bad.string() +
              " and started with empty settings");
  } else {
    log_error("settings: " + parsed.error().message + "; could not move it aside, using empty settings");
  }
}

int SettingsStore::get_int(std::string_view key, int fallback) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  return it == values_.end() ? fallback : it->second;
}

bool SettingsStore::has_key(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_.find(key) != values_.end();
}

Result<void> SettingsStore::set_int(std::string_view key, int value) {
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::string(key), value);
  return save_locked();
}

Result<void> SettingsStore::delete_key(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  // Deleting an absent key succeeds without touching the file.
  if (it == values_.end()) return {};
  values_.erase(it);
  return save_locked();
}

Result<void> SettingsStore::delete_all() {
  std::lock_guard lock(mutex_);
  values_.clear();
  return save_locked();
}

// The caller must hold mutex_. Locking it again here would be undefined behaviour, since
// std::mutex is not recursive.
Result<void> SettingsStore::save_locked() {
  auto ok = write_file_atomic(file_, to_json_text(values_, 2) + "\n");
  if (!ok) log_error("settings: cannot save " + file_.string() + ": " + ok.error().message);
  return ok;
}

SettingsStore& settings() {
  static std::mutex mutex;
  static std::unique_ptr<SettingsStore> store;
  std::lock_guard lock(mutex);
  std::filesystem::path file = data_folder() / "settings.json";
  // Compared on each call, so a changed data folder is noticed at the next use. Replacing the
  // store destroys the old one and loads the new file in the constructor.
  if (!store || store->file() != file) store = std::make_unique<SettingsStore>(file);
  return *store;
}

}  // namespace sv
