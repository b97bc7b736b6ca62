// Loopback servers for the net tests: a throw-away PKI, an HTTPS server with a few routes,
// and helpers to wait for callbacks.
#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace httplib {
class SSLServer;
class Server;
}

namespace svtest {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
struct KeyPair {
  std::unique_ptr<EVP_PKEY, KeyFree> key;
  std::unique_ptr<X509, CertFree> cert;
};

// A trusted CA, a server certificate it signed for IP 127.0.0.1, and an unrelated CA; the
// two CA certificates are written as PEM files into a fresh temporary folder.
struct TestPki {
  TestPki();
  ~TestPki();
  std::filesystem::path dir;
  std::filesystem::path ca_file;        // the CA that signed the server certificate
  std::filesystem::path other_ca_file;  // a CA that did not
  KeyPair ca, other_ca, server;
};

// Deterministic body of `size` bytes served by /data.
std::string pattern(std::size_t size);

// HTTPS on 127.0.0.1, ephemeral port. Routes:
//   GET  /data?size=N    N pattern bytes with Content-Length
//   GET  /chunked?size=N the same bytes chunked, without a length
//   GET  /redirect       302 to /data?size=10
//   GET  /redirect-to?url=U  302 to U
//   GET  /chunked?size=N N pattern bytes without a length (chunked)
//   GET  /stall          1 KiB of an announced 1 MiB, then silence
//   GET  /trickle        a byte every 50 ms until the client leaves, without a length
//   GET  /status/N       answers status N
//   *    /echo           body echoed; X-Echo-Method, X-Echo-Content-Type, X-Echo-Token
//                        (from the request's X-Token) as response headers
//   GET  /truncated      announces 1000 bytes, sends 400, closes
//   GET  /hold           announces 1 MiB, sends 64 KiB, then trickles until the client
//                        leaves (counted in holds_ended) or the server stops
class HttpsServer {
 public:
  explicit HttpsServer(const TestPki& pki);
  ~HttpsServer();
  std::string url(const std::string& path) const;
  int port() const { return port_; }
  std::atomic<int> holds_ended{0};

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  int port_ = 0;
};

// Plain HTTP on 127.0.0.1: every GET answers a short text and is counted.
class PlainServer {
 public:
  PlainServer();
  ~PlainServer();
  std::string url(const std::string& path) const;
  std::atomic<int> hits{0};

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// A TCP port that accepts connections (through the kernel's backlog) and never answers.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A loopback port nobody listens on.
int unused_port();

// Polls the HTTP clients until `done` holds; false after `limit` (a hang guard, not a
// speed goal).
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

// Waits without polling, for conditions set by other threads.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace svtest
