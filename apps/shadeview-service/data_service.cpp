#include "apps/shadeview-service/service_impl.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <netdb.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/core/log.h"


namespace sv::service {
namespace fs = std::filesystem;
using namespace detail;

Answer DataService::Impl::serve(const std::string& method, const std::string& target) const {
  const std::string raw = target.substr(0, target.find('?'));
  const std::string path = percent_decoded(raw);
  if (method != "GET" && method != "HEAD") {
    Answer a = text_answer(405, "method not allowed");
    a.extra_headers = "Allow: GET, HEAD\r\n";
    return a;
  }
  auto rel = relative_request_path(path);
  if (!rel) {
    bool refused_name = rel.error().kind == ErrorKind::refused_name;
    if (refused_name && options.log_requests) log_warning(rel.error().message);
    return refused_name ? text_answer(400, "bad request") : text_answer(404, "not found");
  }
  // Only the v7 tree is public; whatever else lies in the root (a README, the nginx config
  // of a source checkout) is not, as in the production config. The web app's files come
  // from their own folder.
  if (*rel != kServedFolder && rel->rfind(std::string(kServedFolder) + "/", 0) != 0)
    return options.site.empty() ? text_answer(404, "not found") : serve_site(*rel);
  const bool folder_request = rel->empty() || rel->back() == '/';
  const std::string file_rel = folder_request ? *rel + kIndexFile : *rel;

  // Symbolic links may point anywhere; only what resolves below the root is served.
  std::error_code ec;
  fs::path real = fs::canonical(root / file_rel, ec);
  if (ec || !within(root, real)) return text_answer(404, "not found");

  // O_NONBLOCK: a FIFO dropped into the root must not hang the connection in open().
  auto file = std::make_shared<Fd>(::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (file->fd < 0 || ::fstat(file->fd, &st) != 0) return text_answer(404, "not found");
  if (S_ISDIR(st.st_mode) && !folder_request) {
    // Like a static web server: a folder is addressed with its trailing slash.
    Answer a = text_answer(301, "moved");
    a.extra_headers = "Location: " + raw + "/\r\n";
    return a;
  }
  if (!S_ISREG(st.st_mode)) return text_answer(404, "not found");

  Answer a;
  a.type = content_type_for(file_rel);
  if (a.type == "application/json") a.extra_headers = "Cache-Control: no-cache\r\n";
  // Streamed from the open descriptor: a file replaced meanwhile (publish renames) keeps
  // its old bytes for this answer, and memory stays one chunk per worker.
  a.size = static_cast<size_t>(st.st_size);
  a.file = std::move(file);
  return a;
}

Answer DataService::Impl::serve_site(const std::string& rel) const {
  const std::string file_rel = rel.empty() ? "index.html" : rel;
  if (file_rel.find('/') != std::string::npos) return text_answer(404, "not found");  // one flat folder
  std::error_code ec;
  const fs::path site = fs::canonical(options.site, ec);
  if (ec) return text_answer(404, "not found");
  fs::path real = fs::canonical(site / file_rel, ec);
  if (ec || !within(site, real)) return text_answer(404, "not found");
  auto file = std::make_shared<Fd>(::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (file->fd < 0 || ::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) return text_answer(404, "not found");
  Answer a;
  a.type = content_type_for(file_rel);
  a.extra_headers = site_headers(file_rel);
  a.size = static_cast<size_t>(st.st_size);
  a.file = std::move(file);
  return a;
}

DataService::DataService(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  if (impl_->options.tls_dir.empty()) impl_->options.tls_dir = default_tls_dir();
  impl_->tls = tls_files_in(impl_->options.tls_dir);
}

DataService::~DataService() { stop(); }

Result<void> DataService::start() {
  Impl& s = *impl_;
  if (s.started) return make_error(ErrorKind::invalid, "data service already running on port " + std::to_string(s.port));
  std::error_code ec;
  fs::path root = fs::canonical(s.options.root, ec);
  if (ec || !fs::is_directory(root, ec))
    return make_error(ErrorKind::not_found, "data service root not found: " + s.options.root.string());
  s.root = root;
  if (auto ok = s.load_tls(); !ok) return ok;
  if (auto ok = s.listen(); !ok) return ok;
  s.size_connections();
  if (auto ok = s.make_loops(); !ok) return ok;
  s.stopping = false;
  s.started = true;
  for (auto& loop : s.loops) loop->thread = std::thread([&s, l = loop.get()] { s.run(*l); });
  return {};
}

Result<void> DataService::Impl::load_tls() {
  // A service reached by another address than loopback (a phone on the same network) needs
  // a certificate that names it.
  std::vector<std::string> hosts;
  if (options.host != "127.0.0.1" && options.host != "::1" && options.host != "localhost" &&
      options.host != "0.0.0.0" && options.host != "::" && !options.host.empty())
    hosts.push_back(options.host);
  auto files = ensure_local_ca(options.tls_dir, std::chrono::system_clock::now(), hosts);
  if (!files) return files.error();
  tls = *files;

  ctx = SSL_CTX_new(TLS_server_method());
  bool tls_ok = ctx && SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1;
  if (tls_ok) {
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION |
                                   SSL_OP_NO_RENEGOTIATION);
    // Answers are written as far as the client takes them and resumed later (see pump).
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    tls_ok = SSL_CTX_use_certificate_chain_file(ctx, tls.server_cert.c_str()) == 1 &&
             SSL_CTX_use_PrivateKey_file(ctx, tls.server_key.c_str(), SSL_FILETYPE_PEM) == 1 &&
             SSL_CTX_check_private_key(ctx) == 1;
  }
  if (!tls_ok) {
    char buf[256];
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    ERR_clear_error();
    close_all();
    return make_error(ErrorKind::invalid, "cannot load TLS files from " + tls.dir.string() + ": " + buf);
  }
  return {};
}

Result<void> DataService::Impl::listen() {
  auto cannot_listen = [&] {
    close_all();
    return make_error(ErrorKind::network, "data service cannot listen on " + options.host + ":" +
                                              std::to_string(options.port) + " (in use or not a local address)");
  };
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port_text = std::to_string(options.port);
  if (::getaddrinfo(options.host.empty() ? nullptr : options.host.c_str(), port_text.c_str(), &hints, &found) != 0)
    return cannot_listen();
  for (addrinfo* a = found; a && listen_fd < 0; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    // Not SO_REUSEPORT: a second service must fail to bind a port in use, not share it.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) listen_fd = fd;
    else ::close(fd);
  }
  ::freeaddrinfo(found);
  if (listen_fd < 0) return cannot_listen();
  sockaddr_storage bound{};
  socklen_t bound_len = sizeof bound;
  ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&bound), &bound_len);
  port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(bound).sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in&>(bound).sin_port);
  return {};
}

void DataService::Impl::size_connections() {
  // Each open connection takes a descriptor; keep some for the files being served.
  rlimit fds{};
  size_t from_limit = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &fds) == 0 && fds.rlim_cur != RLIM_INFINITY) from_limit = fds.rlim_cur;
  max_connections = options.max_connections > 0
                          ? static_cast<size_t>(options.max_connections)
                          : std::clamp<size_t>(from_limit > 128 ? from_limit - 128 : 16, 16, 100000);
}

Result<void> DataService::Impl::make_loops() {
  // One event loop a core: each reads, serves and writes its own connections without
  // waiting on any of them, so a slow client costs its loop nothing but a watched socket.
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  const size_t threads = options.threads > 0 ? static_cast<size_t>(options.threads)
                                               : std::clamp<size_t>(hw, 2, 64);
  for (size_t i = 0; i < threads; ++i) {
    auto loop = std::make_unique<Loop>();
    loop->epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
    loop->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event listen_ev{}, wake_ev{};
    listen_ev.events = EPOLLIN | EPOLLEXCLUSIVE;
    listen_ev.data.u64 = kListenKey;
    wake_ev.events = EPOLLIN;
    wake_ev.data.u64 = kWakeKey;
    if (loop->epoll_fd < 0 || loop->wake_fd < 0 ||
        ::epoll_ctl(loop->epoll_fd, EPOLL_CTL_ADD, listen_fd, &listen_ev) != 0 ||
        ::epoll_ctl(loop->epoll_fd, EPOLL_CTL_ADD, loop->wake_fd, &wake_ev) != 0) {
      const std::string why = std::strerror(errno);
      close_all();
      port = 0;
      return make_error(ErrorKind::network, "data service cannot watch its sockets: " + why);
    }
    loops.push_back(std::move(loop));
  }
  return {};
}

void DataService::stop() {
  Impl& s = *impl_;
  if (!s.started) return;
  s.stopping = true;
  for (auto& loop : s.loops) {
    uint64_t one = 1;
    (void)!::write(loop->wake_fd, &one, sizeof one);
  }
  // Each loop ends its open connections at once, a download in flight among them.
  for (auto& loop : s.loops)
    if (loop->thread.joinable()) loop->thread.join();
  s.close_all();
  s.started = false;
  s.port = 0;
}

bool DataService::running() const { return impl_->started && !impl_->stopping; }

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
