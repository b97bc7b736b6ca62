/*
 * Sends the version query through ServerGet, asking Config for the address on each call, so no
 * address is kept here.
 */
#include "app/catalogue/ServerManager.h"

#include "app/catalogue/Config.h"

namespace sv::app {

ServerManager& ServerManager::Instance() {
  static ServerManager* instance = new ServerManager();
  return *instance;
}

ServerGet* ServerManager::GetVersion(ServerGet::ResultHandler rHandler, ServerGet::ErrorHandler eHandler) {
  return ServerGet::Get(Config::wsUrl(), std::move(rHandler), std::move(eHandler));
}

}  // namespace sv::app
