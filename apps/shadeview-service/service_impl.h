// Part of the data service (apps/shadeview-service/data_service.h); not a public header.
//
// The service's own HTTP/1.1 server over TLS: one event loop per core (event_loop.cpp),
// each with its own epoll set and connections; requests read and answers made
// (http_request.cpp); request paths checked and files published (served_files.cpp); files
// served and the service started and stopped (data_service.cpp).
#pragma once
#include <openssl/ssl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "apps/shadeview-service/data_service.h"

namespace sv::service {
namespace detail {

constexpr size_t kChunk = 128 * 1024;
constexpr const char* kIndexFile = "index.json";
constexpr std::string_view kServedFolder = "v7";


// Names from outside go into messages and the log with control bytes made visible.
std::string printable(std::string_view s);
Error refused(std::string_view path, const char* why);
// Whether `p` is `root` or below it (both canonical).
bool within(const std::filesystem::path& root, const std::filesystem::path& p);

struct Fd {
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int fd;
};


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

const char* status_text(int status);
Answer text_answer(int status, const std::string& text);
// %XX decoded once; a "%" without two hex digits stays, and the path check refuses it.
std::string percent_decoded(std::string_view s);
std::string lower(std::string_view s);
std::string_view trimmed(std::string_view s);
bool has_token(std::string_view list, std::string_view token);

struct Request {
  std::string method;
  std::string target;
  bool keep_alive = false;
  bool has_body = false;  // never read: the connection closes after the answer
  int bad = 0;            // a status to answer at once (400, 505) when the request is malformed
};

Request parse_request(std::string_view head);

// Waits for the socket to become readable or writable until `deadline`.
// A connection cut off mid-answer (too slow, or not reading at all) is reset, not closed:
// a close would still push the megabytes queued in the kernel to the client at its pace.
void reset_on_close(int fd);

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

}  // namespace detail

struct DataService::Impl {
  using Answer = detail::Answer;
  using Conn = detail::Conn;
  using Loop = detail::Loop;
  using Request = detail::Request;
  using Clock = detail::Clock;
  Options options;
  TlsFiles tls;
  std::filesystem::path root;  // canonical once started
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
  // The parts of handle(): each goes on with the connection, or leaves it waiting for the
  // network (or closed).
  enum class Next { go_on, wait };
  Next finish_answer(Loop& loop, Conn& c);
  Next shake_hands(Loop& loop, Conn& c);
  Next answer_request(Loop& loop, Conn& c);
  Next waiting(Loop& loop, Conn& c, uint32_t events, Clock::time_point deadline) {
    watch(loop, c, events, deadline);
    return Next::wait;
  }
  Next ended(Loop& loop, Conn& c) {
    close(loop, c);
    return Next::wait;
  }
  // Everything that has arrived, up to one request's worth more than is buffered: whether
  // the client closed, whether TLS waits to write first.
  struct Arrived {
    bool closed = false, blocked_on_write = false;
  };
  Arrived read_arrived(Conn& c);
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
  // The parts of start(): the certificate and TLS context, the listening socket, how many
  // connections may be open, the event loops (not yet running).
  Result<void> load_tls();
  Result<void> listen();
  void size_connections();
  Result<void> make_loops();
};

}  // namespace sv::service
