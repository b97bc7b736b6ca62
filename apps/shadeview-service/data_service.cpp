#include "apps/shadeview-service/data_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/core/log.h"

namespace sv::service {
namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 128 * 1024;
constexpr const char* kIndexFile = "index.json";
constexpr std::string_view kServedFolder = "v7";

// Names from outside go into messages and the log with control bytes made visible.
std::string printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Error refused(std::string_view path, const char* why) {
  return make_error(ErrorKind::refused_name,
                    "refused request path \"" + printable(path) + "\": " + why);
}

bool within(const fs::path& root, const fs::path& p) {
  const std::string& r = root.native();
  const std::string& s = p.native();
  return s == r || (s.size() > r.size() && s.compare(0, r.size(), r) == 0 && s[r.size()] == '/');
}

struct Fd {
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int fd;
};

int local_port(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return -1;
}

// httplib has no way to end connections that idle between keep-alive requests, so stop()
// would wait out the keep-alive timeout for every client that keeps its connection (the
// app's own HTTP client does). Once the listening socket is closed, this shuts down the
// connections this process accepted on `port`; their threads then see the end at once.
void shut_down_connections(int port) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  const int own = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(e->d_name, &end, 10);
    if (*end || end == e->d_name || fd == own) continue;
    struct stat st {};
    if (::fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    int listening = 1;
    socklen_t len = sizeof listening;
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || listening) continue;
    sockaddr_storage local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &local_len) != 0 ||
        local_port(local) != port ||
        ::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0)
      continue;
    ::shutdown(static_cast<int>(fd), SHUT_RDWR);
  }
  ::closedir(dir);
}

void set_text(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

}  // namespace

Result<std::string> relative_request_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return refused(path, "it does not start with \"/\"");
  std::string_view rest = path.substr(1);
  bool hidden = false;
  size_t start = 0;
  while (start < rest.size()) {
    size_t slash = rest.find('/', start);
    std::string_view seg = rest.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (seg.empty()) return refused(path, "empty segment (absolute path)");
    if (seg == "." || seg == "..") return refused(path, "dot segment");
    for (unsigned char c : seg) {
      if (c < 0x20 || c == 0x7f) return refused(path, "control character");
      if (c == '\\') return refused(path, "backslash");
      if (c == '%') return refused(path, "percent sign after decoding (double encoding)");
    }
    if (seg.front() == '.') hidden = true;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (hidden) return make_error(ErrorKind::not_found, "hidden name in \"" + printable(path) + "\"");
  return std::string(rest);
}

std::string content_type_for(std::string_view relative_path) {
  std::string_view rest = relative_path;
  size_t slash = rest.rfind('/');
  std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  std::string_view parent;
  if (slash != std::string_view::npos) {
    std::string_view head = rest.substr(0, slash);
    size_t s2 = head.rfind('/');
    parent = s2 == std::string_view::npos ? head : head.substr(s2 + 1);
  }
  if (name == "Android" && parent == "Android") return "application/json";  // the manifest
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::pair<const char*, const char*> kTypes[] = {
      {"json", "application/json"},   {"glb", "model/gltf-binary"},
      {"gltf", "model/gltf+json"},    {"png", "image/png"},
      {"jpg", "image/jpeg"},          {"jpeg", "image/jpeg"},
      {"txt", "text/plain; charset=utf-8"},
  };
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

Result<void> publish_file(const fs::path& root, std::string_view relative_path, std::string_view bytes) {
  std::string request = "/";
  request += relative_path;
  auto rel = relative_request_path(request);
  if (!rel) return make_error(ErrorKind::refused_name, "cannot publish: " + rel.error().message);
  if (rel->empty() || rel->back() == '/')
    return make_error(ErrorKind::refused_name, "cannot publish \"" + printable(relative_path) + "\": not a file name");
  std::error_code ec;
  fs::path croot = fs::canonical(root, ec);
  if (ec) return make_error(ErrorKind::not_found, "cannot publish: no service root " + root.string());
  fs::path target = croot / *rel;
  fs::create_directories(target.parent_path(), ec);
  fs::path parent = fs::canonical(target.parent_path(), ec);
  if (ec || !within(croot, parent))
    return make_error(ErrorKind::refused_name, "cannot publish \"" + printable(relative_path) + "\": outside " + croot.string());
  target = parent / target.filename();

  // Hidden while incomplete: the service never serves names starting with ".".
  std::string tmp = (parent / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return make_error(ErrorKind::io, "cannot publish " + target.string() + ": " + std::strerror(errno));
  bool ok = ::fchmod(fd, 0644) == 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  // On disk before it takes the final name: a power cut must not leave a torn manifest or
  // index.json under its real name. The folder is synced after, so the rename itself lasts.
  if (ok && ::fsync(fd) != 0) ok = false;
  int err = errno;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(tmp.c_str(), target.c_str()) == 0) {
    Fd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0 || ::fsync(folder.fd) != 0)
      return make_error(ErrorKind::io, "published " + target.string() + " but cannot sync its folder: " +
                                           std::strerror(errno));
    return {};
  }
  if (ok) err = errno;
  ::unlink(tmp.c_str());
  return make_error(ErrorKind::io, "cannot publish " + target.string() + ": " + std::strerror(err));
}

struct DataService::Impl {
  Options options;
  TlsFiles tls;
  fs::path root;  // canonical once started
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  std::atomic<bool> listening_done{false};
  int port = 0;

  void serve(const httplib::Request& req, httplib::Response& res) const;
};

void DataService::Impl::serve(const httplib::Request& req, httplib::Response& res) const {
  auto rel = relative_request_path(req.path);
  if (!rel) {
    bool refused_name = rel.error().kind == ErrorKind::refused_name;
    if (refused_name && options.log_requests) log_warning(rel.error().message);
    set_text(res, refused_name ? 400 : 404, refused_name ? "bad request" : "not found");
    return;
  }
  // Only the v7 tree is public; whatever else lies in the root (a README, the nginx config
  // of a source checkout) is not, as in the production config.
  if (*rel != kServedFolder && rel->rfind(std::string(kServedFolder) + "/", 0) != 0)
    return set_text(res, 404, "not found");
  const bool folder_request = rel->empty() || rel->back() == '/';
  const std::string file_rel = folder_request ? *rel + kIndexFile : *rel;

  // Symbolic links may point anywhere; only what resolves below the root is served.
  std::error_code ec;
  fs::path real = fs::canonical(root / file_rel, ec);
  if (ec || !within(root, real)) return set_text(res, 404, "not found");

  // O_NONBLOCK: a FIFO dropped into the root must not hang the connection in open().
  Fd file(::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0) return set_text(res, 404, "not found");
  if (S_ISDIR(st.st_mode) && !folder_request) {
    // Like a static web server: a folder is addressed with its trailing slash.
    std::string raw = req.target.substr(0, req.target.find('?'));
    res.set_redirect(raw + "/", 301);
    return;
  }
  if (!S_ISREG(st.st_mode)) return set_text(res, 404, "not found");

  const std::string type = content_type_for(file_rel);
  if (type == "application/json") res.set_header("Cache-Control", "no-cache");
  const size_t size = static_cast<size_t>(st.st_size);
  if (size == 0) {
    res.set_content("", type);
    return;
  }
  // Streamed from the open descriptor: a file replaced meanwhile (publish renames) keeps
  // its old bytes for this response, and memory stays one chunk per connection.
  auto fd = std::make_shared<Fd>(file.fd);
  file.fd = -1;
  res.set_content_provider(size, type, [fd](size_t offset, size_t length, httplib::DataSink& sink) {
    thread_local std::vector<char> buf(kChunk);
    ssize_t n;
    do {
      n = ::pread(fd->fd, buf.data(), std::min(length, kChunk), static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;  // truncated under us: abort the response
    return sink.write(buf.data(), static_cast<size_t>(n));
  });
}

DataService::DataService(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  if (impl_->options.tls_dir.empty()) impl_->options.tls_dir = default_tls_dir();
  impl_->tls = tls_files_in(impl_->options.tls_dir);
}

DataService::~DataService() { stop(); }

Result<void> DataService::start() {
  Impl& s = *impl_;
  if (s.server) return make_error(ErrorKind::invalid, "data service already running on port " + std::to_string(s.port));
  std::error_code ec;
  fs::path root = fs::canonical(s.options.root, ec);
  if (ec || !fs::is_directory(root, ec))
    return make_error(ErrorKind::not_found, "data service root not found: " + s.options.root.string());
  s.root = root;

  auto tls = ensure_local_ca(s.options.tls_dir);
  if (!tls) return tls.error();
  s.tls = *tls;

  std::string tls_error;
  auto server = std::make_unique<httplib::SSLServer>([&](SSL_CTX& ctx) {
    SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
    bool ok = SSL_CTX_use_certificate_chain_file(&ctx, s.tls.server_cert.c_str()) == 1 &&
              SSL_CTX_use_PrivateKey_file(&ctx, s.tls.server_key.c_str(), SSL_FILETYPE_PEM) == 1 &&
              SSL_CTX_check_private_key(&ctx) == 1;
    if (!ok) {
      char buf[256];
      ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
      tls_error = buf;
      ERR_clear_error();
    }
    return ok;
  });
  if (!server->is_valid())
    return make_error(ErrorKind::invalid, "cannot load TLS files from " + s.tls.dir.string() + ": " + tls_error);

  // One thread per open connection: keep-alive connections hold theirs, so the pool is
  // sized for a client that downloads many bundles in parallel.
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  const size_t threads = s.options.threads > 0 ? static_cast<size_t>(s.options.threads)
                                               : std::max<size_t>(64, 4 * hw);
  server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server->set_keep_alive_max_count(1000);
  server->set_keep_alive_timeout(std::max(1, s.options.keep_alive_seconds));
  server->set_tcp_nodelay(true);
  // httplib's default also sets SO_REUSEPORT, which would let a second service share a
  // port in use instead of failing to bind it.
  int listen_fd = -1;
  server->set_socket_options([&listen_fd](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listen_fd = sock;
  });
  server->Get(".*", [&s](const httplib::Request& req, httplib::Response& res) { s.serve(req, res); });
  auto not_allowed = [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Allow", "GET, HEAD");
    set_text(res, 405, "method not allowed");
  };
  server->Post(".*", not_allowed).Put(".*", not_allowed).Patch(".*", not_allowed).Delete(".*", not_allowed);
  if (s.options.log_requests) {
    server->set_logger([](const httplib::Request& req, const httplib::Response& res) {
      std::string bytes = res.get_header_value("Content-Length");
      log_info("data service: " + req.method + " " + printable(req.path) + " " +
               std::to_string(res.status) + " " + (bytes.empty() ? "0" : bytes));
    });
  }

  int port = s.options.port;
  if (port == 0) {
    port = server->bind_to_any_port(s.options.host);
    if (port < 0) port = 0;
  } else if (!server->bind_to_port(s.options.host, port)) {
    port = 0;
  }
  if (port <= 0)
    return make_error(ErrorKind::network, "data service cannot listen on " + s.options.host + ":" +
                                              std::to_string(s.options.port) + " (in use or not a local address)");

  // httplib listens with a backlog of 5: a client opening dozens of connections at once
  // would see SYNs dropped and retried a second later. Listening again raises it.
  if (listen_fd >= 0) ::listen(listen_fd, SOMAXCONN);

  s.port = port;
  s.listening_done = false;
  s.server = std::move(server);
  s.thread = std::thread([&s] {
    s.server->listen_after_bind();
    s.listening_done = true;
  });
  // stop() is only safe once the accept loop runs; the socket is bound, so no client waits.
  while (!s.server->is_running() && !s.listening_done)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (s.listening_done) {
    stop();
    return make_error(ErrorKind::network, "data service stopped listening at once on port " + std::to_string(port));
  }
  return {};
}

void DataService::stop() {
  Impl& s = *impl_;
  if (!s.server) return;
  s.server->stop();
  // The accept loop's thread ends when its pool has drained, so keep ending connections
  // (one may have been accepted just before the listening socket closed) until it has.
  while (!s.listening_done) {
    shut_down_connections(s.port);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (s.thread.joinable()) s.thread.join();
  s.server.reset();
  s.port = 0;
}

bool DataService::running() const { return impl_->server != nullptr && !impl_->listening_done; }

int DataService::port() const { return impl_->port; }

std::string DataService::base_url() const {
  std::string host = impl_->options.host;
  if (host.empty() || host == "0.0.0.0") host = "127.0.0.1";
  else if (host == "::") host = "[::1]";
  else if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return "https://" + host + ":" + std::to_string(impl_->port) + "/";
}

std::string DataService::ca_file() const { return tls_files().ca_cert.string(); }

const TlsFiles& DataService::tls_files() const { return impl_->tls; }

const fs::path& DataService::root() const {
  return impl_->root.empty() ? impl_->options.root : impl_->root;
}

Result<void> DataService::publish(std::string_view relative_path, std::string_view bytes) const {
  return publish_file(root(), relative_path, bytes);
}

}  // namespace sv::service
