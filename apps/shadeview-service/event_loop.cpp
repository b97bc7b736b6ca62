// The event loops: each accepts, reads requests, writes answers a chunk at a time as the
// client takes them, and closes what waited past its deadline, on its own epoll set.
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

// One connection's turn: the answer under way, the handshake, then each request buffered,
// until the connection waits for the network (or is closed).
void DataService::Impl::handle(Loop& loop, const std::shared_ptr<Conn>& c) {
  for (;;) {
    if (c->sending) {
      if (finish_answer(loop, *c) == Next::wait) return;
      continue;  // the next request: answered at once when already buffered (pipelined), else waited for
    }
    if (!c->handshaken && shake_hands(loop, *c) == Next::wait) return;
    if (answer_request(loop, *c) == Next::wait) return;
  }
}

DataService::Impl::Next DataService::Impl::finish_answer(Loop& loop, Conn& c) {
  const auto write_limit = std::chrono::seconds(std::max(1, options.write_timeout_seconds));
  const Pumped p = pump(c);
  if (p == Pumped::failed) return ended(loop, c);
  if (p != Pumped::done) {
    // A whole answer has a floor on its pace: a client that reads a trickle (however
    // steadily) is cut off once the grace time is over, as one that stops reading is
    // when its write wait runs out.
    if (too_slow(*c.sending, Clock::now())) {
      reset_on_close(c.fd);
      return ended(loop, c);
    }
    return waiting(loop, c, p == Pumped::want_write ? EPOLLOUT : EPOLLIN, Clock::now() + write_limit);
  }
  const bool keep = c.sending->keep;
  c.sending.reset();
  c.request_began = {};
  if (!keep) {
    // close_notify, then the end of our side, so the client reads the whole answer.
    ERR_clear_error();
    SSL_shutdown(c.ssl);
    ::shutdown(c.fd, SHUT_WR);
    return ended(loop, c);
  }
  return Next::go_on;
}

DataService::Impl::Next DataService::Impl::shake_hands(Loop& loop, Conn& c) {
  const auto read_limit = std::chrono::seconds(std::max(1, options.read_timeout_seconds));
  if (c.request_began == Clock::time_point{}) c.request_began = Clock::now();
  ERR_clear_error();
  int r = SSL_do_handshake(c.ssl);
  if (r != 1) {
    int e = SSL_get_error(c.ssl, r);
    if (e == SSL_ERROR_WANT_READ) return waiting(loop, c, EPOLLIN, c.request_began + read_limit);
    if (e == SSL_ERROR_WANT_WRITE) return waiting(loop, c, EPOLLOUT, c.request_began + read_limit);
    return ended(loop, c);
  }
  c.handshaken = true;
  c.request_began = {};
  return Next::go_on;
}

// Reads what has arrived; answers one whole request head (or refuses one too long), or
// waits for the rest of it within the read time (the next one within the idle time).
DataService::Impl::Next DataService::Impl::answer_request(Loop& loop, Conn& c) {
  const auto read_limit = std::chrono::seconds(std::max(1, options.read_timeout_seconds));
  const auto idle_limit = std::chrono::seconds(std::max(1, options.keep_alive_seconds));
  const auto [closed, blocked_on_write] = read_arrived(c);
  if (!c.in.empty() && c.request_began == Clock::time_point{}) c.request_began = Clock::now();

  size_t end = c.in.find("\r\n\r\n");
  const bool too_long = (end == std::string::npos ? c.in.size() : end + 4) > options.max_request_bytes;
  if (end == std::string::npos && !too_long) {
    if (closed) return ended(loop, c);
    const uint32_t wait_for = blocked_on_write ? EPOLLOUT : EPOLLIN;
    if (c.in.empty()) return waiting(loop, c, wait_for, Clock::now() + idle_limit);
    if (Clock::now() >= c.request_began + read_limit) return ended(loop, c);
    return waiting(loop, c, wait_for, c.request_began + read_limit);
  }
  Request req;
  if (too_long) {
    req.bad = 431;
  } else {
    req = parse_request(std::string_view(c.in).substr(0, end + 2));
    c.in.erase(0, end + 4);
  }
  ++c.served;
  const bool keep = !req.bad && req.keep_alive && !req.has_body && !closed &&
                    c.served < std::max(1, options.keep_alive_max_requests);
  Answer a = req.bad ? text_answer(req.bad, req.bad == 431 ? "request too large" : "bad request")
                     : serve(req.method, req.target);
  if (req.bad) req.method.assign(1, '-');  // (assign: GCC 12 misreads "=" of a literal here, -Wrestrict)
  respond(c, req, req.method == "HEAD", std::move(a), keep);
  return Next::go_on;
}

DataService::Impl::Arrived DataService::Impl::read_arrived(Conn& c) {
  Arrived out;
  char buf[16 * 1024];
  while (c.in.size() <= options.max_request_bytes) {
    size_t got = 0;
    ERR_clear_error();
    if (SSL_read_ex(c.ssl, buf, sizeof buf, &got) == 1) {
      c.in.append(buf, got);
      continue;
    }
    int e = SSL_get_error(c.ssl, 0);
    if (e == SSL_ERROR_WANT_READ) break;
    if (e == SSL_ERROR_WANT_WRITE) {
      out.blocked_on_write = true;
      break;
    }
    out.closed = true;  // the client's close_notify, a reset or a TLS error
    break;
  }
  return out;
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

}  // namespace sv::service
