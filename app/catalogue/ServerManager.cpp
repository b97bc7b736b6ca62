#include "app/catalogue/ServerManager.h"

#include "app/catalogue/Config.h"

ServerManager& ServerManager::Instance() {
  static ServerManager* instance = new ServerManager();
  return *instance;
}

ServerGet* ServerManager::GetVersion(ServerGet::ResultHandler rHandler, ServerGet::ErrorHandler eHandler) {
  return ServerGet::Get(Config::wsUrl(), std::move(rHandler), std::move(eHandler));
}
