/*
 * Runs a plain HTTP server on a free loopback port, answering version requests with a settable
 * status and body, echoing bodies and returning any status asked for by number. Handlers run on
 * server threads and note each request before answering, while the test reads those notes or
 * changes the answer from its own thread. One mutex guards that shared state.
 */
#include "tests/catalogue/loopback_server.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace sv::app {

namespace cattest {

namespace {
// An absent Content-Length is recorded as an empty string, which keeps it apart from a length of
// "0".
SeenRequest seen_of(const httplib::Request& req) {
  return {req.method, req.path, req.get_header_value("Content-Type"),
          req.has_header("Content-Length") ? req.get_header_value("Content-Length") : std::string(), req.body};
}
}  // namespace

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) {
  httplib::Server& s = *server_;
  // One request per connection: a kept-alive client connection would hold stop() for the
  // keep-alive time-out.
  s.set_keep_alive_max_count(1);
  s.Get("/v7/", [this](const httplib::Request& req, httplib::Response& res) {
    // record() locks the same mutex and releases it on return, so it has to run before the lock
    // below is taken.
    record(seen_of(req));
    std::lock_guard lock(mutex_);
    res.status = version_status_;
    res.set_content(version_body_, "application/json");
  });
  // The same answer without a length: chunked, as a proxy or a compressing server sends it.
  s.Get("/chunked/v7/", [this](const httplib::Request& req, httplib::Response& res) {
    record(seen_of(req));
    std::lock_guard lock(mutex_);
    res.status = version_status_;
    // The body is copied into the provider, which runs after the handler has returned and its lock
    // is gone.
    res.set_chunked_content_provider("application/json", [body = version_body_](std::size_t, httplib::DataSink& sink) {
      sink.write(body.data(), body.size());
      sink.done();
      return true;
    });
  });
  s.Get(R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
    record(seen_of(req));
    res.status = std::stoi(req.matches[1]);
    res.set_content("error page", "text/plain");
  });
  auto echo = [this](const httplib::Request& req, httplib::Response& res) {
    record(seen_of(req));
    res.set_content(req.body, "text/plain");
  };
  s.Post("/echo", echo);
  s.Get("/echo", echo);

  // Binding before the thread starts makes the port known to base() as soon as construction ends.
  port_ = s.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("loopback server: cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
  // Stopping first lets the listening call return; joining first would wait for it without end.
  server_->stop();
  thread_.join();
}

std::string LoopbackServer::base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

void LoopbackServer::answer_version(int status, std::string body) {
  std::lock_guard lock(mutex_);
  version_status_ = status;
  version_body_ = std::move(body);
}

std::vector<SeenRequest> LoopbackServer::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

void LoopbackServer::record(const SeenRequest& r) {
  std::lock_guard lock(mutex_);
  seen_.push_back(r);
}

}  // namespace cattest

}  // namespace sv::app
