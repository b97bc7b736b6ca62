/*
 * Reads and writes one integer of the settings store under a single key, keeping no copy of its
 * own.
 */
#include "app/catalogue/AppManager.h"

#include "engine/assets/settings.h"

namespace sv::app {

AppManager& AppManager::Instance() {
  static AppManager* instance = new AppManager();
  return *instance;
}

int AppManager::GetAppVersion() const { return sv::settings().get_int(kVersionKey, 0); }

sv::Result<void> AppManager::SaveAppVersion(int ver) { return sv::settings().set_int(kVersionKey, ver); }

}  // namespace sv::app
