/*
 * Builds what the net tests talk to: a short certificate chain, HTTPS and HTTP servers, a socket
 * that never answers, and two wait loops. A TestPki comes first, because HttpsServer takes its
 * certificate and key from it. Both HTTP servers register routes, bind, then run their accept loop
 * on a thread of their own while the constructor waits for it to start. Their destructors stop the
 * server before joining. The streaming handlers share stopping_ with the HttpsServer destructor,
 * which sets it to end responses still open.
 */
#include "tests/net/test_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "engine/net/net.h"

namespace svtest {

namespace fs = std::filesystem;

namespace {

// Turns a failed step into an exception, so a broken setup stops at its cause instead of showing
// up later as a puzzling handshake error.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

// The value uses OpenSSL's config syntax, such as "critical,CA:TRUE". Subject and issuer both go
// into the context because the key identifiers are worked out from their keys and extensions.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  // The certificate takes a copy, appended at the end by -1, so the extension made here must still
  // be freed.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Signs a certificate for `cn`; a CA when `issuer` is null (self-signed).
KeyPair make_cert(const char* cn, const KeyPair* issuer, long serial) {
  KeyPair kp;
  kp.key.reset(EVP_EC_gen("P-256"));
  check(kp.key != nullptr, "key");
  kp.cert.reset(X509_new());
  X509* c = kp.cert.get();
  // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  // Starting an hour back tolerates small clock differences. The end is 7 * 24 * 3600 = 604800
  // seconds from now, one week.
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 7 * 24 * 3600);
  // The key must be in place before the extensions, since the "hash" key identifier is computed
  // from it.
  X509_set_pubkey(c, kp.key.get());
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  // A self-signed certificate is its own issuer, so its subject name has to be filled in before it
  // is copied as the issuer name.
  X509* issuer_cert = issuer ? issuer->cert.get() : c;
  X509_set_issuer_name(c, X509_get_subject_name(issuer_cert));
  add_ext(c, issuer_cert, NID_subject_key_identifier, "hash");
  if (!issuer) {
    add_ext(c, c, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // This copies the issuer's subject key identifier and fails if there is none; a CA made by
    // this function has one.
    add_ext(c, issuer_cert, NID_authority_key_identifier, "keyid:always");
    add_ext(c, issuer_cert, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(c, issuer_cert, NID_key_usage, "critical,digitalSignature");
    add_ext(c, issuer_cert, NID_ext_key_usage, "serverAuth");
    add_ext(c, issuer_cert, NID_subject_alt_name, "IP:127.0.0.1");
  }
  // Signing comes last because the signature covers all the fields above; a later change would
  // invalidate it. X509_sign returns the signature's length, or 0 on failure.
  EVP_PKEY* signer = issuer ? issuer->key.get() : kp.key.get();
  check(X509_sign(c, signer, EVP_sha256()) > 0, "sign");
  return kp;
}

// The file is closed before the result is checked, so a failed write does not leak the handle.
void write_pem(const X509* cert, const fs::path& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  check(f != nullptr, "open PEM file");
  const bool ok = PEM_write_X509(f, const_cast<X509*>(cert)) == 1;
  std::fclose(f);
  check(ok, "write PEM");
}

// Port and address are stored in network byte order. Port 0 asks the kernel to pick a free one.
sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Reads back the port the kernel chose, so it is meaningful only after bind.
int bound_port(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

}  // namespace

// mkdtemp replaces the X characters in place, hence the writable array, and gives each instance
// its own folder. The CA must be made before the server certificate, which needs its key for
// signing.
TestPki::TestPki() {
  char tmpl[] = "/tmp/sv-net-test-XXXXXX";
  check(mkdtemp(tmpl) != nullptr, "temp folder");
  dir = tmpl;
  ca = make_cert("shadeview test CA", nullptr, 1);
  other_ca = make_cert("unrelated test CA", nullptr, 2);
  server = make_cert("127.0.0.1", &ca, 3);
  ca_file = dir / "ca.pem";
  other_ca_file = dir / "other-ca.pem";
  write_pem(ca.cert.get(), ca_file);
  write_pem(other_ca.cert.get(), other_ca_file);
}

// The error_code overload keeps a failed cleanup from throwing out of the destructor.
TestPki::~TestPki() {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// Each byte depends on its index alone, so a shorter pattern is a prefix of a longer one. The i /
// 251 term breaks the 256-byte period: byte 0 is 0, but byte 256 is (33536 + 1) & 0xff = 1, so
// misplaced blocks show up.
std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return s;
}

HttpsServer::HttpsServer(const TestPki& pki)
    : server_(std::make_unique<httplib::SSLServer>(pki.server.cert.get(), pki.server.key.get())) {
  httplib::SSLServer& s = *server_;
  if (!s.is_valid()) throw std::runtime_error("test server: TLS setup failed");

  s.Get("/data", [](const httplib::Request& req, httplib::Response& res) {
    const std::size_t size = req.has_param("size") ? std::stoul(req.get_param_value("size")) : 1000;
    res.set_content(pattern(size), "application/octet-stream");
  });
  s.Get("/chunked", [](const httplib::Request& req, httplib::Response& res) {
    const std::size_t size = req.has_param("size") ? std::stoul(req.get_param_value("size")) : 1000;
    res.set_chunked_content_provider("application/octet-stream", [size](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= size) {
        sink.done();
        return true;
      }
      const std::string all = pattern(size);
      const std::size_t n = std::min<std::size_t>(16 * 1024, size - offset);
      return sink.write(all.data() + offset, n);
    });
  });
  // The target has no host, so the client must resolve it against the URL it asked for.
  s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/data?size=10");
  });
  // The target travels as a query value, so a "&" inside it must be percent-encoded or it would
  // cut the URL short.
  s.Get("/redirect-to", [](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect(req.get_param_value("url"));
  });
  s.Get("/chunked", [](const httplib::Request& req, httplib::Response& res) {
    const std::size_t size = req.has_param("size") ? std::stoul(req.get_param_value("size")) : 1000;
    res.set_chunked_content_provider("application/octet-stream",
                                     [body = pattern(size)](std::size_t offset, httplib::DataSink& sink) {
                                       const std::size_t n = std::min<std::size_t>(4096, body.size() - offset);
                                       if (n > 0) sink.write(body.data() + offset, n);
                                       if (offset + n >= body.size()) sink.done();
                                       return true;
                                     });
  });
  s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
    // 1 KiB of an announced 1 MiB, then nothing until the server stops.
    res.set_content_provider(1 << 20, "application/octet-stream",
                             [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset == 0) {
                                 const std::string first = pattern(1024);
                                 return sink.write(first.data(), first.size());
                               }
                               // The offset stays at 1024 from here on. Returning true without
                               // writing keeps the response open; false ends it, at most one nap
                               // after shutdown begins.
                               std::this_thread::sleep_for(std::chrono::milliseconds(50));
                               return !stopping_.load() && sink.is_writable();
                             });
  });
  s.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
    // A byte every 50 ms, for ever: never idle, never done.
    res.set_chunked_content_provider("application/octet-stream", [this](std::size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return !stopping_.load() && sink.write("x", 1);
    });
  });
  // matches[0] is the whole path and matches[1] the digits: /status/503 answers 503 with a body.
  s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    res.set_content("error page", "text/plain");
  });
  auto echo = [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Echo-Method", req.method);
    res.set_header("X-Echo-Content-Type", req.get_header_value("Content-Type"));
    res.set_header("X-Echo-Token", req.get_header_value("X-Token"));
    res.set_content(req.body, "text/plain");
  };
  s.Post("/echo", echo);
  s.Get("/echo", echo);
  s.Get("/truncated", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "application/octet-stream",
                             [](std::size_t, std::size_t, httplib::DataSink& sink) {
                               // 400 of the 1000 announced bytes arrive, so the client is left 600
                               // short.
                               const std::string part = pattern(400);
                               sink.write(part.data(), part.size());
                               return false;  // drops the connection mid-body
                             });
  });
  s.Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(
        1 << 20, "application/octet-stream",
        [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset == 0) {
            const std::string first = pattern(64 * 1024);
            return sink.write(first.data(), first.size());
          }
          // At a byte per 10 ms the remaining 983040 bytes would take over two hours, so the body
          // does not complete during a test.
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          // A departed client is noticed only when a write fails, so tests must wait for the
          // count. A stop seen here is counted too.
          if (stopping_.load() || !sink.write("x", 1)) {
            ++holds_ended;
            return false;
          }
          return true;
        });
  });

  // Binding before the thread starts makes the port known, and url() usable, as soon as the
  // constructor returns.
  port_ = s.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server: cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  wait_until([this] { return server_->is_running(); });
}

// The flag goes first so that sleeping providers give up at their next wake-up. The join then
// keeps the members alive until the server thread has finished.
HttpsServer::~HttpsServer() {
  stopping_.store(true);
  server_->stop();
  thread_.join();
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

// The pattern matches every path. The hit is counted before the answer is sent, so a client
// holding the answer can rely on the count.
PlainServer::PlainServer() : server_(std::make_unique<httplib::Server>()) {
  server_->Get(".*", [this](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("plain text over http", "text/plain");
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("plain server: cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  wait_until([this] { return server_->is_running(); });
}

PlainServer::~PlainServer() {
  server_->stop();
  thread_.join();
}

std::string PlainServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// There is no accept call: the kernel completes the TCP handshake itself, so a client connects and
// then waits for bytes that do not come.
SilentServer::SilentServer() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(0);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0)
    throw std::runtime_error("silent server: cannot listen");
  port_ = bound_port(fd_);
}

SilentServer::~SilentServer() { ::close(fd_); }

// The port is free again on return and the kernel may hand it out later, so use it promptly.
int unused_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  const int port = bound_port(fd);
  ::close(fd);  // bound but never listening, now released: connecting is refused
  return port;
}

// Polls on the calling thread. The condition is tested before the clock, so a result from the last
// poll still counts.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    sv::net::poll_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// HTTP clients make no progress through this loop. The condition reads state from other threads,
// so that state should be atomic or locked.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace svtest
