// One-shot GET: a node "GET" holds the request; the answer's body goes to mResult, a
// network error or an error status to mError (the facility's description), and the node
// goes away at once after either. Neither is called when the node is destroyed first.
#pragma once
#include <functional>
#include <string>

#include "engine/core/component.h"
#include "engine/net/http.h"
#include "engine/time/routine.h"

namespace sv::app {

class ServerGet : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<ServerGet>& t);
  using ResultHandler = std::function<void(const std::string& result)>;
  using ErrorHandler = std::function<void(const std::string& error)>;

  // A new top-level node "GET" with the request; it is sent when the component starts.
  // Without an active scene: eHandler at once with the reason, and null.
  static ServerGet* Get(const std::string& url, ResultHandler rHandler, ErrorHandler eHandler);

  std::string url;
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
