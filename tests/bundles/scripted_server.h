// An HTTPS server on 127.0.0.1 (ephemeral port) that answers from a table the test fills:
// whole files, error statuses, bodies cut off mid-way. Every request path is counted.
// Its certificate comes from a local CA folder (sv::service::ensure_local_ca).
#pragma once
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apps/shadeview-service/local_ca.h"

namespace httplib {
class SSLServer;
}

namespace sv::app {

namespace bundletest {

struct Answer {
  int status = 200;
  std::string body;
  // Announce the whole body but close the connection after this many bytes.
  std::size_t cut_at = std::string::npos;
  // Send the body without announcing its length (chunked).
  bool chunked = false;
  // Send nothing at all until the server stops: a service that took the request and hangs.
  bool stall = false;
};

class ScriptedServer {
 public:
  explicit ScriptedServer(const sv::service::TlsFiles& tls);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::string base() const;  // "https://127.0.0.1:<port>/"
  void set(const std::string& path, Answer answer);  // path from "/", e.g. "/shop/Android/Android"
  void set_file(const std::string& path, const std::string& bytes) { set(path, Answer{200, bytes}); }
  void set_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    set(path, Answer{200, std::string(bytes.begin(), bytes.end())});
  }
  void remove(const std::string& path);
  int hits(const std::string& path) const;
  int total_hits() const;

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::map<std::string, Answer> answers_;
  std::map<std::string, int> hits_;
};

}  // namespace bundletest

}  // namespace sv::app
