// HTTP requests whose callbacks run on the main thread.
//
//   auto s = sv::net::HttpStream::get(url, {.on_progress = ..., .on_complete = ...});
//   ... every frame: sv::net::poll_all();   // callbacks run in here, nowhere else
//
// The transfer itself runs on one shared network thread; its reports wait in a hand-over
// queue until poll_all() (or the handle's own poll()) delivers them, in order: data, then
// progress, then, once, the completion. Destroying the handle or calling cancel() stops the
// transfer and no callback of it runs afterwards, even from inside one of its callbacks.
// A handle belongs to the thread that polls.
//
// Outcomes: a status >= 400 is an error of kind http_status carrying the status; network,
// TLS, time-out and truncated-body failures are kind network; a bad URL or header is invalid.
// Every message names the method and the URL.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/result.h"
#include "engine/net/net.h"

namespace sv::net {

namespace detail {
struct Transfer;
}

struct Response {
  int status = 0;
  Headers headers;   // of the final response, in arrival order
  std::string body;  // empty when the body went to on_data
  std::string url;   // the final address, after redirects

  const std::string* header(std::string_view name) const { return find_header(headers, name); }
};

// `total` is the announced Content-Length, or -1 when the server did not say.
using ProgressFn = std::function<void(std::int64_t received, std::int64_t total)>;
using DataFn = std::function<void(std::string_view chunk)>;
using CompletionFn = std::function<void(Result<Response> result)>;

struct Request {
  std::string method = "GET";  // GET, POST, PUT, DELETE, ... (a GET carries no body)
  std::string url;
  Headers headers;
  std::string body;
  HttpOptions options;
  // When set, the body goes into this file (created or emptied; a link there is refused) on
  // the network thread instead of into memory, and the Response's body stays empty. The
  // file is closed before the completion; it is the caller's whatever the outcome. The
  // bound is max_file_bytes unless the options name one.
  std::filesystem::path save_to;
  // When set, sees every chunk of the body as it is accepted, ON THE NETWORK THREAD, before
  // the chunk is reported anywhere else: for work that keeps pace with the transfer (a
  // running hash, a copy kept beside the file). It must only touch what it owns or shares
  // safely; whatever it captures dies with the transfer, on either thread. Without
  // save_to, a tapped body is not kept in memory either: the Response's body stays empty.
  std::function<void(std::string_view chunk)> tap;
};

// Common to both clients: a move-only handle on one transfer.
class HttpHandle {
 public:
  HttpHandle() = default;
  ~HttpHandle();
  HttpHandle(HttpHandle&& other) noexcept = default;
  HttpHandle& operator=(HttpHandle&& other) noexcept;
  HttpHandle(const HttpHandle&) = delete;
  HttpHandle& operator=(const HttpHandle&) = delete;

  // Stops the transfer; no callback of it runs after this returns.
  void cancel();
  // Started, not cancelled, and the completion not yet delivered.
  bool active() const;
  // Delivers this transfer's pending callbacks only (poll_all() delivers everyone's).
  void poll();

 protected:
  explicit HttpHandle(std::shared_ptr<detail::Transfer> transfer);
  std::shared_ptr<detail::Transfer> transfer_;
};

// The streaming GET: progress as bytes arrive, optionally the bytes themselves, then the
// completion with status, headers and (without on_data) the whole body.
class HttpStream : public HttpHandle {
 public:
  struct Callbacks {
    ProgressFn on_progress;
    DataFn on_data;  // when set, the body is handed over in chunks instead of collected
    CompletionFn on_complete;
  };

  HttpStream() = default;
  static HttpStream get(std::string url, Callbacks callbacks, HttpOptions options = {});

 private:
  using HttpHandle::HttpHandle;
};

// The request facility: any method with headers and a body; the response is collected.
class HttpRequest : public HttpHandle {
 public:
  HttpRequest() = default;
  static HttpRequest send(Request request, CompletionFn on_complete, ProgressFn on_progress = {});
  static HttpRequest get(std::string url, CompletionFn on_complete, Headers headers = {},
                         HttpOptions options = {});
  // POST of `json` as raw UTF-8 bytes with "Content-Type: application/json" (unless
  // `headers` name one).
  static HttpRequest post_json(std::string url, std::string json, CompletionFn on_complete,
                               Headers headers = {}, HttpOptions options = {});

 private:
  using HttpHandle::HttpHandle;
};

}  // namespace sv::net
