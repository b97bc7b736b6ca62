// One-shot POST of a JSON text: like ServerGet, on a node "POST", with the body `json` sent
// as UTF-8 with "Content-Type: application/json".
#pragma once
#include <functional>
#include <string>

#include "engine/core/component.h"
#include "engine/net/http.h"
#include "engine/time/routine.h"

namespace sv::app {

class ServerPost : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<ServerPost>& t);
  using ResultHandler = std::function<void(const std::string& result)>;
  using ErrorHandler = std::function<void(const std::string& error)>;

  // Without an active scene: eHandler at once with the reason, and null.
  static ServerPost* Post(const std::string& url, const std::string& json, ResultHandler rHandler,
                          ErrorHandler eHandler);

  std::string url;
  std::string json;
  ResultHandler mResult;
  ErrorHandler mError;

  void start() override;
  void Finish(const std::string& result);
  void Error(const std::string& error);

 private:
  sv::Routine Send();
  sv::net::HttpRequest request_;
};

}  // namespace sv::app
