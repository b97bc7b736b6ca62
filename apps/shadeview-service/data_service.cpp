#include "apps/shadeview-service/data_service.h"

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

std::string site_headers(std::string_view name) {
  std::string h =
      "Cross-Origin-Opener-Policy: same-origin\r\nCross-Origin-Embedder-Policy: require-corp\r\n"
      "Cross-Origin-Resource-Policy: same-origin\r\nX-Content-Type-Options: nosniff\r\n";
  // name.<12 hex digits>.ext
  bool hashed = false;
  const size_t last = name.rfind('.');
  if (last != std::string_view::npos && last >= 13) {
    const std::string_view tag = name.substr(last - 12, 12);
    hashed = name[last - 13] == '.' &&
             std::all_of(tag.begin(), tag.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  }
  h += hashed ? "Cache-Control: public, max-age=31536000, immutable\r\n" : "Cache-Control: no-cache\r\n";
  return h;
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
      {"html", "text/html; charset=utf-8"}, {"js", "text/javascript; charset=utf-8"},
      {"wasm", "application/wasm"},   {"data", "application/octet-stream"},
      {"css", "text/css; charset=utf-8"}, {"webmanifest", "application/manifest+json"},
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

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kListenKey = 0;
constexpr uint64_t kWakeKey = 1;

// One client connection, owned by one event loop from accept to close. While it waits (for
// the client's next bytes, or for room to write more of an answer) its loop watches it and
// closes it once its deadline passes.
struct Conn {
  uint64_t id = 0;
  int fd = -1;
  SSL* ssl = nullptr;
  bool handshaken = false;
  uint32_t watching = 0;           // the epoll events asked for now
  Clock::time_point deadline;      // while waiting: when it is closed
  Clock::time_point request_began{};  // first byte of the handshake or request under way
  std::string in;                  // bytes read and not yet taken as a request
  int served = 0;
  // The answer being written. It outlives a wait for the client to take more: the loop
  // watches the connection for "writable" and serves the others meanwhile. `pending` holds
  // the bytes not yet taken (head, then the file a chunk at a time).
  struct Sending {
    std::string pending;
    size_t pending_off = 0;
    std::shared_ptr<Fd> file;
    size_t file_off = 0, file_end = 0;
    bool keep = false;
    Clock::time_point began;
    size_t sent = 0;
  };
  std::optional<Sending> sending;
  ~Conn() {
    if (ssl) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
  }
};

struct Answer {
  int status = 200;
  std::string type;
  std::string extra_headers;  // whole lines, each ending in "\r\n"
  std::string text;           // the body when there is no file
  std::shared_ptr<Fd> file;   // the body, streamed, when set
  size_t size = 0;            // the body's length
};

const char* status_text(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
  }
}

Answer text_answer(int status, const std::string& text) {
  Answer a;
  a.status = status;
  a.type = "text/plain; charset=utf-8";
  a.text = text + "\n";
  a.size = a.text.size();
  return a;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX decoded once; a "%" without two hex digits stays, and the path check refuses it.
std::string percent_decoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    int hi = -1, lo = -1;
    if (s[i] == '%' && i + 2 < s.size() &&
        (hi = hex_value(s[i + 1])) >= 0 && (lo = hex_value(s[i + 2])) >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool has_token(std::string_view list, std::string_view token) {
  std::string l = lower(list);
  size_t start = 0;
  while (start <= l.size()) {
    size_t comma = l.find(',', start);
    if (trimmed(std::string_view(l).substr(start, comma == std::string::npos ? std::string::npos : comma - start)) == token)
      return true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return false;
}

struct Request {
  std::string method;
  std::string target;
  bool keep_alive = false;
  bool has_body = false;  // never read: the connection closes after the answer
  int bad = 0;            // a status to answer at once (400, 505) when the request is malformed
};

Request parse_request(std::string_view head) {
  Request r;
  size_t eol = head.find("\r\n");
  std::string_view line = head.substr(0, eol);
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp1 == 0 || sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos ||
      sp2 == sp1 + 1) {
    r.bad = 400;
    return r;
  }
  r.method = std::string(line.substr(0, sp1));
  r.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::string_view version = line.substr(sp2 + 1);
  if (version.substr(0, 5) != "HTTP/") {
    r.bad = 400;
    return r;
  }
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    r.bad = 505;
    return r;
  }
  bool close = false, keep = false;
  while (eol != std::string_view::npos) {
    size_t start = eol + 2;
    eol = head.find("\r\n", start);
    std::string_view h = head.substr(start, eol == std::string_view::npos ? std::string_view::npos : eol - start);
    if (h.empty()) continue;
    size_t colon = h.find(':');
    if (colon == std::string_view::npos || colon == 0 || h.front() == ' ' || h.front() == '\t') {
      r.bad = 400;
      return r;
    }
    std::string name = lower(h.substr(0, colon));
    std::string_view value = trimmed(h.substr(colon + 1));
    if (name == "connection") {
      close = close || has_token(value, "close");
      keep = keep || has_token(value, "keep-alive");
    } else if (name == "content-length") {
      if (value != "0") r.has_body = true;
    } else if (name == "transfer-encoding") {
      r.has_body = true;
    }
  }
  r.keep_alive = version == "HTTP/1.1" ? !close : keep && !close;
  return r;
}

// Waits for the socket to become readable or writable until `deadline`.
// A connection cut off mid-answer (too slow, or not reading at all) is reset, not closed:
// a close would still push the megabytes queued in the kernel to the client at its pace.
void reset_on_close(int fd) {
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

}  // namespace

// One event loop: its own epoll set and its own connections, so no lock is shared between
// loops on the way of a request. Each takes new connections from the one listening socket
// (EPOLLEXCLUSIVE wakes one loop, which takes one connection, so they spread).
struct Loop {
  int epoll_fd = -1, wake_fd = -1;
  std::thread thread;
  std::unordered_map<uint64_t, std::shared_ptr<Conn>> conns;
  bool accept_paused = false;
  ~Loop() {
    if (epoll_fd >= 0) ::close(epoll_fd);
    if (wake_fd >= 0) ::close(wake_fd);
  }
};

struct DataService::Impl {
  Options options;
  TlsFiles tls;
  fs::path root;  // canonical once started
  SSL_CTX* ctx = nullptr;
  int listen_fd = -1;
  int port = 0;
  bool started = false;
  std::atomic<bool> stopping{false};
  size_t max_connections = 0;
  std::atomic<size_t> open{0};
  std::atomic<uint64_t> next_id{2};  // 0 and 1 are the listening socket and the wake-up
  std::vector<std::unique_ptr<Loop>> loops;

  Answer serve(const std::string& method, const std::string& target) const;
  Answer serve_site(const std::string& rel) const;
  void run(Loop& loop);
  void accept_one(Loop& loop);
  void sweep(Loop& loop);
  void handle(Loop& loop, const std::shared_ptr<Conn>& c);
  void respond(Conn& c, const Request& r, bool head_only_override, Answer a, bool keep);
  enum class Pumped { done, want_write, want_read, failed };
  Pumped pump(Conn& c);
  // Waits for `events` on the connection until `deadline`.
  void watch(Loop& loop, Conn& c, uint32_t events, Clock::time_point deadline);
  // Whether an answer under way has fallen below the slowest pace allowed, its grace over.
  bool too_slow(const Conn::Sending& s, Clock::time_point now) const {
    const double seconds = std::chrono::duration<double>(now - s.began).count();
    return options.min_answer_bytes_per_second > 0 && seconds > options.answer_grace_seconds &&
           static_cast<double>(s.sent) < seconds * options.min_answer_bytes_per_second;
  }
  void close(Loop& loop, Conn& c);
  void close_all();
};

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

void DataService::Impl::respond(Conn& c, const Request& r, bool head_only, Answer a, bool keep) {
  std::string out = "HTTP/1.1 " + std::to_string(a.status) + " " + status_text(a.status) + "\r\n";
  out += "Content-Type: " + a.type + "\r\n";
  out += "Content-Length: " + std::to_string(a.size) + "\r\n";
  out += a.extra_headers;
  out += keep ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  out += "\r\n";
  if (options.log_requests)
    log_info("data service: " + r.method + " " + printable(percent_decoded(r.target.substr(0, r.target.find('?')))) +
             " " + std::to_string(a.status) + " " + std::to_string(a.size));
  Conn::Sending send;
  send.keep = keep;
  send.began = Clock::now();
  if (!head_only && !a.file) out += a.text;
  if (!head_only && a.file) {
    send.file = std::move(a.file);
    send.file_end = a.size;
    // A small file goes out with the head in one record.
    if (a.size <= kChunk - std::min(kChunk, out.size())) {
      const size_t head = out.size();
      out.resize(head + a.size);
      ssize_t n;
      do {
        n = ::pread(send.file->fd, out.data() + head, a.size, 0);
      } while (n < 0 && errno == EINTR);
      out.resize(head + static_cast<size_t>(std::max<ssize_t>(n, 0)));
      send.file_off = static_cast<size_t>(std::max<ssize_t>(n, 0));
      if (send.file_off < a.size) send.file_end = 0, send.keep = false;  // truncated under us: end it short
    }
  }
  send.pending = std::move(out);
  c.sending = std::move(send);
}

// Writes what the client takes now, without waiting for it: a slow reader costs a parked
// connection, not a worker. OpenSSL is told the buffer may move and partial writes are fine
// (SSL_CTX mode), so a retry after a wait simply goes on from `pending_off`.
DataService::Impl::Pumped DataService::Impl::pump(Conn& c) {
  Conn::Sending& s = *c.sending;
  for (;;) {
    if (s.pending_off < s.pending.size()) {
      size_t written = 0;
      ERR_clear_error();
      if (SSL_write_ex(c.ssl, s.pending.data() + s.pending_off, s.pending.size() - s.pending_off, &written) == 1) {
        s.pending_off += written;
        s.sent += written;
        continue;
      }
      const int e = SSL_get_error(c.ssl, 0);
      if (e == SSL_ERROR_WANT_WRITE) return Pumped::want_write;
      if (e == SSL_ERROR_WANT_READ) return Pumped::want_read;
      return Pumped::failed;
    }
    if (s.file && s.file_off < s.file_end) {
      s.pending.resize(std::min(kChunk, s.file_end - s.file_off));
      ssize_t n;
      do {
        n = ::pread(s.file->fd, s.pending.data(), s.pending.size(), static_cast<off_t>(s.file_off));
      } while (n < 0 && errno == EINTR);
      if (n <= 0) return Pumped::failed;  // truncated under us: end the answer short
      s.pending.resize(static_cast<size_t>(n));
      s.pending_off = 0;
      s.file_off += static_cast<size_t>(n);
      continue;
    }
    return Pumped::done;
  }
}

void DataService::Impl::watch(Loop& loop, Conn& c, uint32_t events, Clock::time_point deadline) {
  c.deadline = deadline;
  // A client's half close only matters while reading: level-triggered, it would wake the
  // loop again and again while an answer waits for room to be written.
  if (events & EPOLLIN) events |= EPOLLRDHUP;
  if (c.watching == events) return;
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = c.id;
  if (::epoll_ctl(loop.epoll_fd, EPOLL_CTL_MOD, c.fd, &ev) != 0) return close(loop, c);
  c.watching = events;
}

void DataService::Impl::close(Loop& loop, Conn& c) {
  // Closing the descriptor takes it out of the epoll set; the map held the last reference.
  if (loop.conns.erase(c.id)) open.fetch_sub(1, std::memory_order_relaxed);
}

void DataService::Impl::handle(Loop& loop, const std::shared_ptr<Conn>& c) {
  const auto read_limit = std::chrono::seconds(std::max(1, options.read_timeout_seconds));
  const auto idle_limit = std::chrono::seconds(std::max(1, options.keep_alive_seconds));
  const auto write_limit = std::chrono::seconds(std::max(1, options.write_timeout_seconds));
  for (;;) {
    if (c->sending) {
      const Pumped p = pump(*c);
      if (p == Pumped::failed) return close(loop, *c);
      if (p != Pumped::done) {
        // A whole answer has a floor on its pace: a client that reads a trickle (however
        // steadily) is cut off once the grace time is over, as one that stops reading is
        // when its write wait runs out.
        if (too_slow(*c->sending, Clock::now())) {
          reset_on_close(c->fd);
          return close(loop, *c);
        }
        return watch(loop, *c, p == Pumped::want_write ? EPOLLOUT : EPOLLIN, Clock::now() + write_limit);
      }
      const bool keep = c->sending->keep;
      c->sending.reset();
      c->request_began = {};
      if (!keep) {
        // close_notify, then the end of our side, so the client reads the whole answer.
        ERR_clear_error();
        SSL_shutdown(c->ssl);
        ::shutdown(c->fd, SHUT_WR);
        return close(loop, *c);
      }
      // The next request: answered at once when already buffered (pipelined), else waited for.
      continue;
    }
    if (!c->handshaken) {
      if (c->request_began == Clock::time_point{}) c->request_began = Clock::now();
      ERR_clear_error();
      int r = SSL_do_handshake(c->ssl);
      if (r != 1) {
        int e = SSL_get_error(c->ssl, r);
        if (e == SSL_ERROR_WANT_READ) return watch(loop, *c, EPOLLIN, c->request_began + read_limit);
        if (e == SSL_ERROR_WANT_WRITE) return watch(loop, *c, EPOLLOUT, c->request_began + read_limit);
        return close(loop, *c);
      }
      c->handshaken = true;
      c->request_began = {};
    }

    // Everything that has arrived, up to one request's worth more than is buffered.
    bool closed = false, blocked_on_write = false;
    char buf[16 * 1024];
    while (c->in.size() <= options.max_request_bytes) {
      size_t got = 0;
      ERR_clear_error();
      if (SSL_read_ex(c->ssl, buf, sizeof buf, &got) == 1) {
        c->in.append(buf, got);
        continue;
      }
      int e = SSL_get_error(c->ssl, 0);
      if (e == SSL_ERROR_WANT_READ) break;
      if (e == SSL_ERROR_WANT_WRITE) {
        blocked_on_write = true;
        break;
      }
      closed = true;  // the client's close_notify, a reset or a TLS error
      break;
    }
    if (!c->in.empty() && c->request_began == Clock::time_point{}) c->request_began = Clock::now();

    size_t end = c->in.find("\r\n\r\n");
    const bool too_long = (end == std::string::npos ? c->in.size() : end + 4) > options.max_request_bytes;
    if (end == std::string::npos && !too_long) {
      if (closed) return close(loop, *c);
      const uint32_t wait_for = blocked_on_write ? EPOLLOUT : EPOLLIN;
      if (c->in.empty()) return watch(loop, *c, wait_for, Clock::now() + idle_limit);
      if (Clock::now() >= c->request_began + read_limit) return close(loop, *c);
      return watch(loop, *c, wait_for, c->request_began + read_limit);
    }
    Request req;
    if (too_long) {
      req.bad = 431;
    } else {
      req = parse_request(std::string_view(c->in).substr(0, end + 2));
      c->in.erase(0, end + 4);
    }
    ++c->served;
    const bool keep = !req.bad && req.keep_alive && !req.has_body && !closed &&
                      c->served < std::max(1, options.keep_alive_max_requests);
    Answer a = req.bad ? text_answer(req.bad, req.bad == 431 ? "request too large" : "bad request")
                       : serve(req.method, req.target);
    if (req.bad) req.method.assign(1, '-');  // (assign: GCC 12 misreads "=" of a literal here, -Wrestrict)
    respond(*c, req, req.method == "HEAD", std::move(a), keep);
  }
}

void DataService::Impl::accept_one(Loop& loop) {
  const auto read_limit = std::chrono::seconds(std::max(1, options.read_timeout_seconds));
  int fd;
  do {
    fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (fd < 0 && (errno == EINTR || errno == ECONNABORTED));
  if (fd < 0) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      // Out of descriptors: stop watching the listening socket (it would wake this loop
      // at once, again and again) until the next sweep; clients wait in the backlog.
      ::epoll_ctl(loop.epoll_fd, EPOLL_CTL_DEL, listen_fd, nullptr);
      loop.accept_paused = true;
      log_warning("data service: cannot accept connections: " + std::string(std::strerror(errno)));
    }
    return;
  }
  if (open.load(std::memory_order_relaxed) >= max_connections) {
    ::close(fd);  // over the limit: refused at once rather than left waiting
    return;
  }
  int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  auto c = std::make_shared<Conn>();
  c->fd = fd;
  c->id = next_id.fetch_add(1, std::memory_order_relaxed);
  c->ssl = SSL_new(ctx);
  if (!c->ssl || SSL_set_fd(c->ssl, fd) != 1) return;
  SSL_set_accept_state(c->ssl);
  c->deadline = Clock::now() + read_limit;
  c->watching = EPOLLIN | EPOLLRDHUP;
  epoll_event ev{};
  ev.events = c->watching;
  ev.data.u64 = c->id;
  if (::epoll_ctl(loop.epoll_fd, EPOLL_CTL_ADD, fd, &ev) != 0) return;
  open.fetch_add(1, std::memory_order_relaxed);
  loop.conns.emplace(c->id, std::move(c));
}

void DataService::Impl::sweep(Loop& loop) {
  const auto now = Clock::now();
  for (auto it = loop.conns.begin(); it != loop.conns.end();) {
    Conn& c = *it->second;
    if (c.deadline <= now || (c.sending && too_slow(*c.sending, now))) {
      if (c.sending) reset_on_close(c.fd);
      it = loop.conns.erase(it);
      open.fetch_sub(1, std::memory_order_relaxed);
    } else {
      ++it;
    }
  }
  if (loop.accept_paused) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLEXCLUSIVE;
    ev.data.u64 = kListenKey;
    if (::epoll_ctl(loop.epoll_fd, EPOLL_CTL_ADD, listen_fd, &ev) == 0) loop.accept_paused = false;
  }
}

void DataService::Impl::run(Loop& loop) {
  // A client gone mid-answer must end that write with EPIPE, not end the process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  constexpr int kSweepMs = 200;
  epoll_event events[256];
  auto next_sweep = Clock::now() + std::chrono::milliseconds(kSweepMs);
  while (!stopping.load(std::memory_order_relaxed)) {
    int n = ::epoll_wait(loop.epoll_fd, events, 256, kSweepMs);
    for (int i = 0; i < n && !stopping.load(std::memory_order_relaxed); ++i) {
      const uint64_t key = events[i].data.u64;
      if (key == kListenKey) {
        accept_one(loop);
      } else if (key == kWakeKey) {
        uint64_t v;
        while (::read(loop.wake_fd, &v, sizeof v) > 0) {
        }
      } else if (auto it = loop.conns.find(key); it != loop.conns.end()) {
        std::shared_ptr<Conn> c = it->second;
        handle(loop, c);
      }
    }
    if (Clock::now() >= next_sweep) {
      sweep(loop);
      next_sweep = Clock::now() + std::chrono::milliseconds(kSweepMs);
    }
  }
  // Stopping: every open connection ends now, mid-answer or not.
  open.fetch_sub(loop.conns.size(), std::memory_order_relaxed);
  loop.conns.clear();
}

void DataService::Impl::close_all() {
  loops.clear();
  if (listen_fd >= 0) ::close(listen_fd);
  listen_fd = -1;
  if (ctx) SSL_CTX_free(ctx);
  ctx = nullptr;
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

  // A service reached by another address than loopback (a phone on the same network) needs
  // a certificate that names it.
  std::vector<std::string> hosts;
  if (s.options.host != "127.0.0.1" && s.options.host != "::1" && s.options.host != "localhost" &&
      s.options.host != "0.0.0.0" && s.options.host != "::" && !s.options.host.empty())
    hosts.push_back(s.options.host);
  auto tls = ensure_local_ca(s.options.tls_dir, std::chrono::system_clock::now(), hosts);
  if (!tls) return tls.error();
  s.tls = *tls;

  s.ctx = SSL_CTX_new(TLS_server_method());
  bool tls_ok = s.ctx && SSL_CTX_set_min_proto_version(s.ctx, TLS1_2_VERSION) == 1;
  if (tls_ok) {
    SSL_CTX_set_options(s.ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION |
                                   SSL_OP_NO_RENEGOTIATION);
    // Answers are written as far as the client takes them and resumed later (see pump).
    SSL_CTX_set_mode(s.ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    tls_ok = SSL_CTX_use_certificate_chain_file(s.ctx, s.tls.server_cert.c_str()) == 1 &&
             SSL_CTX_use_PrivateKey_file(s.ctx, s.tls.server_key.c_str(), SSL_FILETYPE_PEM) == 1 &&
             SSL_CTX_check_private_key(s.ctx) == 1;
  }
  if (!tls_ok) {
    char buf[256];
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    ERR_clear_error();
    s.close_all();
    return make_error(ErrorKind::invalid, "cannot load TLS files from " + s.tls.dir.string() + ": " + buf);
  }

  auto cannot_listen = [&] {
    s.close_all();
    return make_error(ErrorKind::network, "data service cannot listen on " + s.options.host + ":" +
                                              std::to_string(s.options.port) + " (in use or not a local address)");
  };
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port_text = std::to_string(s.options.port);
  if (::getaddrinfo(s.options.host.empty() ? nullptr : s.options.host.c_str(), port_text.c_str(), &hints, &found) != 0)
    return cannot_listen();
  for (addrinfo* a = found; a && s.listen_fd < 0; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    // Not SO_REUSEPORT: a second service must fail to bind a port in use, not share it.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) s.listen_fd = fd;
    else ::close(fd);
  }
  ::freeaddrinfo(found);
  if (s.listen_fd < 0) return cannot_listen();
  sockaddr_storage bound{};
  socklen_t bound_len = sizeof bound;
  ::getsockname(s.listen_fd, reinterpret_cast<sockaddr*>(&bound), &bound_len);
  s.port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(bound).sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in&>(bound).sin_port);

  // Each open connection takes a descriptor; keep some for the files being served.
  rlimit fds{};
  size_t from_limit = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &fds) == 0 && fds.rlim_cur != RLIM_INFINITY) from_limit = fds.rlim_cur;
  s.max_connections = s.options.max_connections > 0
                          ? static_cast<size_t>(s.options.max_connections)
                          : std::clamp<size_t>(from_limit > 128 ? from_limit - 128 : 16, 16, 100000);

  // One event loop a core: each reads, serves and writes its own connections without
  // waiting on any of them, so a slow client costs its loop nothing but a watched socket.
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  const size_t threads = s.options.threads > 0 ? static_cast<size_t>(s.options.threads)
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
        ::epoll_ctl(loop->epoll_fd, EPOLL_CTL_ADD, s.listen_fd, &listen_ev) != 0 ||
        ::epoll_ctl(loop->epoll_fd, EPOLL_CTL_ADD, loop->wake_fd, &wake_ev) != 0) {
      const std::string why = std::strerror(errno);
      s.close_all();
      s.port = 0;
      return make_error(ErrorKind::network, "data service cannot watch its sockets: " + why);
    }
    s.loops.push_back(std::move(loop));
  }
  s.stopping = false;
  s.started = true;
  for (auto& loop : s.loops) loop->thread = std::thread([&s, l = loop.get()] { s.run(*l); });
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
