/*
 * A single catch-all GET handler counts the request, copies the path's answer out of a
 * mutex-guarded map, and then stalls, streams, sends or cuts off from that copy. Because it works
 * on a copy, set and remove may run while the server is up and affect only later lookups. The
 * constructor binds before it starts the listening thread; the destructor releases stalled
 * handlers before it stops and joins.
 */
#include "tests/bundles/scripted_server.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace sv::app {

namespace bundletest {

ScriptedServer::ScriptedServer(const sv::service::TlsFiles& tls)
    : server_(std::make_unique<httplib::SSLServer>(tls.server_cert.c_str(), tls.server_key.c_str())) {
  if (!server_->is_valid()) throw std::runtime_error("scripted server: TLS setup failed");
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    // An unscripted path keeps this 404 but is still counted in hits_.
    Answer a{404, "not found", std::string::npos};
    {
      std::lock_guard lock(mutex_);
      ++hits_[req.path];
      if (auto it = answers_.find(req.path); it != answers_.end()) a = it->second;
    }
    if (a.stall) {
      std::unique_lock lock(mutex_);
      // The wait gives up the mutex, so other requests are answered meanwhile; the predicate
      // catches a stop that came before the wait began.
      stopping_cv_.wait_for(lock, std::chrono::seconds(120), [this] { return stopping_; });
      res.status = 503;
      return;
    }
    res.status = a.status;
    if (a.chunked) {
      // The provider runs after this handler returns, so it owns a copy of the body. A body of
      // 40000 bytes goes out as 16384, 16384 and 7232; an empty one is done at once.
      res.set_chunked_content_provider("application/octet-stream",
                                       [body = a.body](std::size_t offset, httplib::DataSink& sink) {
                                         const std::size_t n = std::min<std::size_t>(16384, body.size() - offset);
                                         if (n > 0) sink.write(body.data() + offset, n);
                                         if (offset + n >= body.size()) sink.done();
                                         return true;
                                       });
      return;
    }
    if (a.cut_at == std::string::npos) {
      res.set_content(a.body, "application/octet-stream");
      return;
    }
    res.set_content_provider(a.body.size(), "application/octet-stream",
                             [body = a.body, cut = a.cut_at](std::size_t, std::size_t, httplib::DataSink& sink) {
                               // With 1000 bytes announced and a cut at 300, the client gets 300
                               // and then a closed connection.
                               sink.write(body.data(), std::min(cut, body.size()));
                               return false;  // drops the connection mid-body
                             });
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("scripted server: cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  for (int i = 0; i < 2000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ScriptedServer::~ScriptedServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  server_->stop();
  thread_.join();
}

std::string ScriptedServer::base() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

void ScriptedServer::set(const std::string& path, Answer answer) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(answer);
}

void ScriptedServer::remove(const std::string& path) {
  std::lock_guard lock(mutex_);
  answers_.erase(path);
}

int ScriptedServer::hits(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

int ScriptedServer::total_hits() const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (auto& [p, c] : hits_) n += c;
  return n;
}

}  // namespace bundletest

}  // namespace sv::app
