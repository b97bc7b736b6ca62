// Keeper of the stored data version: the integer "VERSION" of the settings store.
#pragma once
#include "engine/core/result.h"

namespace sv::app {

class AppManager {
 public:
  static constexpr const char* kVersionKey = "VERSION";

  // Created on first use, never destroyed.
  static AppManager& Instance();

  // The stored data version; 0 when none was stored.
  int GetAppVersion() const;
  // Saved at once; a failed save is logged and still holds for this run.
  sv::Result<void> SaveAppVersion(int ver);

  AppManager(const AppManager&) = delete;
  AppManager& operator=(const AppManager&) = delete;

 private:
  AppManager() = default;
};

}  // namespace sv::app
