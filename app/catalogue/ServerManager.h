// The data service's requests for code that wants a text answer through two callbacks.
#pragma once
#include "app/catalogue/ServerGet.h"

namespace sv::app {

class ServerManager {
 public:
  // Created on first use, never destroyed; it holds no state.
  static ServerManager& Instance();

  // The version query (Config::wsUrl()); parse the result with Version::Parse.
  ServerGet* GetVersion(ServerGet::ResultHandler rHandler, ServerGet::ErrorHandler eHandler);

  ServerManager(const ServerManager&) = delete;
  ServerManager& operator=(const ServerManager&) = delete;

 private:
  ServerManager() = default;
};

}  // namespace sv::app
