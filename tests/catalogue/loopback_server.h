// A plain HTTP server on 127.0.0.1 (ephemeral port) that plays the data service:
//   GET  /v7/          the version answer, as set with answer_version (default 200 {"version":0})
//   GET  /chunked/v7/  the same answer sent chunked, without a Content-Length
//   GET  /status/N     status N with a short body
//   POST /echo, GET /echo   the body echoed back
// Every request is recorded with what the server saw.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace sv::app {

namespace cattest {

struct SeenRequest {
  std::string method;
  std::string path;
  std::string content_type;
  std::string content_length;  // the header's text; empty when absent
  std::string body;
};

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string base() const;  // "http://127.0.0.1:<port>/"
  void answer_version(int status, std::string body);
  std::vector<SeenRequest> seen() const;

 private:
  void record(const SeenRequest& r);
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  int version_status_ = 200;
  std::string version_body_ = "{\"version\":0}";
  std::vector<SeenRequest> seen_;
};

}  // namespace cattest

}  // namespace sv::app
