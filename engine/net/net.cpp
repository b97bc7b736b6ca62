// Everything that touches libcurl lives in this file.
//
// HttpStream / HttpRequest: one network thread drives a curl multi handle; the transfers'
// reports go into a locked hand-over (per transfer: pending data, latest progress, outcome)
// and a ready list that poll_all() drains on the caller's thread.
// FileDownload: a thread per download with its own multi handle, so that cancel() can wake
// it at once (curl_multi_wakeup) instead of waiting for curl's next progress tick.
#include "engine/net/download.h"
#include "engine/net/http.h"
#include "engine/net/net.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

namespace sv::net {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------
// Library setup and settings

CURLcode global_init() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

std::mutex g_ca_mutex;
std::string g_ca_bundle;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool has_line_break(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A header that would split into two lines on the wire is refused rather than sent.
std::optional<std::string> check_headers(const Headers& headers) {
  for (const Header& h : headers) {
    if (h.name.empty() || h.name.find(':') != std::string::npos || has_line_break(h.name) ||
        h.name.find(' ') != std::string::npos)
      return "bad header name \"" + h.name + "\"";
    if (has_line_break(h.value)) return "bad value of header \"" + h.name + "\"";
  }
  return std::nullopt;
}

std::string effective_ca(const std::string& own) { return own.empty() ? ca_bundle() : own; }

// The status line and headers of the latest response (a redirect or a 100 starts afresh).
struct ResponseHead {
  std::string status_line;
  Headers headers;

  void add_line(std::string_view line) {
    if (line.substr(0, 5) == "HTTP/") {
      status_line = std::string(trim(line));
      headers.clear();
      return;
    }
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {  // folded value
      if (!headers.empty() && !trim(line).empty()) {
        headers.back().value += ' ';
        headers.back().value += trim(line);
      }
      return;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;  // the blank line closing the block
    headers.push_back({std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  }

  // "404 Not Found" out of "HTTP/1.1 404 Not Found".
  std::string status_text(long status) const {
    std::size_t sp = status_line.find(' ');
    if (sp != std::string::npos && sp + 1 < status_line.size()) return status_line.substr(sp + 1);
    return std::to_string(status);
  }
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  static_cast<ResponseHead*>(user)->add_line(std::string_view(data, size * count));
  return size * count;
}

ErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return ErrorKind::invalid;
    case CURLE_SSL_CACERT_BADFILE:
      return ErrorKind::io;
    case CURLE_ABORTED_BY_CALLBACK:
      return ErrorKind::cancelled;
    default:
      return ErrorKind::network;
  }
}

// "<what>: <curl's own words>", e.g. "GET https://h/x: SSL certificate problem: ...".
Error curl_error(const std::string& what, CURLcode code, const char* errbuf) {
  std::string detail(trim(errbuf && errbuf[0] ? std::string_view(errbuf) : curl_easy_strerror(code)));
  // curl words these differently by phase; keep one recognisable term for each.
  if (code == CURLE_PARTIAL_FILE) detail = "truncated response: " + detail;
  if (code == CURLE_OPERATION_TIMEDOUT) detail = "timed out: " + detail;
  return make_error(kind_of(code), what + ": " + detail);
}

Error http_status_error(const std::string& what, long status, const ResponseHead& head) {
  return make_error(ErrorKind::http_status, what + ": server answered " + head.status_text(status),
                    static_cast<int>(status));
}

Error cancelled_error(const std::string& what) {
  return make_error(ErrorKind::cancelled, what + ": cancelled");
}

long to_ms(double seconds) { return seconds > 0 ? static_cast<long>(seconds * 1000.0 + 0.5) : 0L; }

// Options every transfer shares: address, TLS validation (always on), limits, redirects.
CURLcode configure(CURL* e, const std::string& url, const HttpOptions& o, const std::string& ca,
                   char* errbuf) {
  CURLcode c = CURLE_OK;
  auto set = [&](CURLoption opt, auto value) {
    if (c == CURLE_OK) c = curl_easy_setopt(e, opt, value);
  };
  set(CURLOPT_ERRORBUFFER, errbuf);
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 10L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca.empty()) {
    set(CURLOPT_CAINFO, ca.c_str());
    // Only the configured CAs: without this the build's default folder is trusted too.
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  set(CURLOPT_TIMEOUT_MS, to_ms(o.timeout_seconds));
  set(CURLOPT_CONNECTTIMEOUT_MS, to_ms(o.connect_timeout_seconds));
  if (o.stall_timeout_seconds > 0) {
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(o.stall_timeout_seconds + 0.5)));
  }
  set(CURLOPT_USERAGENT, "shadeview");
  return c;
}

// Appends `headers` to a curl list; false when curl ran out of memory.
bool append_headers(curl_slist*& list, const Headers& headers) {
  for (const Header& h : headers) {
    std::string line = h.name + (h.value.empty() ? ";" : ": " + h.value);  // "X;" sends "X:"
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
  }
  return true;
}

std::int64_t content_length(CURL* e) {
  curl_off_t cl = -1;
  if (curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl) != CURLE_OK) return -1;
  return cl;
}

long response_code(CURL* e) {
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace

const std::string* find_header(const Headers& headers, std::string_view name) {
  for (const Header& h : headers)
    if (iequals(h.name, name)) return &h.value;
  return nullptr;
}

void set_ca_bundle(std::string path) {
  std::lock_guard lock(g_ca_mutex);
  g_ca_bundle = std::move(path);
}

std::string ca_bundle() {
  std::lock_guard lock(g_ca_mutex);
  return g_ca_bundle;
}

// ---------------------------------------------------------------------------------------
// HttpStream / HttpRequest

namespace detail {

struct Transfer : std::enable_shared_from_this<Transfer> {
  struct Callbacks {
    ProgressFn on_progress;
    DataFn on_data;
    CompletionFn on_complete;
  };

  // Fixed at start.
  Request request;
  std::string what;  // "GET <url>", the subject of every message
  std::string ca;
  bool streaming = false;
  std::optional<Error> refused;  // set when the request is refused before it is sent

  std::atomic<bool> cancelled{false};

  // Polling thread only. Reset once the completion is delivered or on cancel, so that the
  // callbacks' captures die on that thread.
  std::shared_ptr<Callbacks> callbacks;
  bool completed = false;

  // Network thread only.
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  ResponseHead head;
  std::string body;
  std::int64_t received = 0;

  // Guarded by the hub's mutex.
  std::string pending_data;
  bool progress_pending = false;
  std::int64_t progress_received = 0;
  std::int64_t progress_total = -1;
  std::optional<Result<Response>> outcome;
  bool in_ready = false;

  void release_easy() {
    if (easy) curl_easy_cleanup(easy);
    easy = nullptr;
    if (header_list) curl_slist_free_all(header_list);
    header_list = nullptr;
  }
  ~Transfer() { release_easy(); }
};

}  // namespace detail

namespace {

using detail::Transfer;

class Hub {
 public:
  static Hub& get();

  void submit(std::shared_ptr<Transfer> t) {
    std::lock_guard lock(mutex_);
    if (t->refused) {  // still reported from poll, like every other outcome
      t->outcome.emplace(*t->refused);
      mark_ready_locked(*t);
      return;
    }
    if (stopping_) {  // another thread is shutting down: this one is cancelled with the rest
      t->cancelled.store(true);
      return;
    }
    if (!thread_.joinable()) {
      multi_ = curl_multi_init();
      if (!multi_) {
        t->outcome.emplace(make_error(ErrorKind::network, t->what + ": curl_multi_init failed"));
        mark_ready_locked(*t);
        return;
      }
      thread_ = std::thread([this, multi = multi_] { run(multi); });
    }
    incoming_.push_back(std::move(t));
    curl_multi_wakeup(multi_);
  }

  void cancel(Transfer& t) {
    t.cancelled.store(true);
    t.callbacks.reset();
    std::lock_guard lock(mutex_);
    if (multi_) curl_multi_wakeup(multi_);
  }

  void poll_all() {
    if (!has_ready_.load(std::memory_order_acquire)) return;
    std::vector<std::shared_ptr<Transfer>> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(ready_);
      has_ready_.store(false, std::memory_order_relaxed);
      for (auto& t : batch) t->in_ready = false;
    }
    for (auto& t : batch) deliver(t);
  }

  void deliver(const std::shared_ptr<Transfer>& t) {
    auto gone = [&] { return t->cancelled.load() || t->completed; };
    if (gone()) return;
    std::string data;
    bool progress = false;
    std::int64_t received = 0, total = -1;
    std::optional<Result<Response>> outcome;
    {
      std::lock_guard lock(mutex_);
      data.swap(t->pending_data);
      progress = std::exchange(t->progress_pending, false);
      received = t->progress_received;
      total = t->progress_total;
      outcome.swap(t->outcome);
    }
    // A local reference keeps the functions alive if a callback drops the handle.
    std::shared_ptr<Transfer::Callbacks> cb = t->callbacks;
    if (!cb) return;
    if (!data.empty() && cb->on_data) {
      cb->on_data(data);
      if (gone()) return;
    }
    if (progress && cb->on_progress) {
      cb->on_progress(received, total);
      if (gone()) return;
    }
    if (outcome) {
      t->completed = true;
      t->callbacks.reset();
      if (cb->on_complete) cb->on_complete(std::move(*outcome));
    }
  }

  void shutdown() {
    std::lock_guard serial(shutdown_mutex_);
    std::thread worker;
    {
      std::lock_guard lock(mutex_);
      if (!thread_.joinable()) return;
      stopping_ = true;
      if (multi_) curl_multi_wakeup(multi_);
      worker = std::move(thread_);
    }
    worker.join();
    std::lock_guard lock(mutex_);
    if (multi_) curl_multi_cleanup(multi_);
    multi_ = nullptr;
    stopping_ = false;
    for (auto& t : incoming_) t->cancelled.store(true);
    for (auto& t : ready_) {
      t->cancelled.store(true);
      t->in_ready = false;
    }
    incoming_.clear();
    ready_.clear();
    has_ready_.store(false);
  }

  // Network thread: hand-over of what a transfer received.
  void post_bytes(Transfer& t, std::string_view chunk, std::int64_t received, std::int64_t total) {
    std::lock_guard lock(mutex_);
    t.pending_data.append(chunk);
    t.progress_pending = true;
    t.progress_received = received;
    t.progress_total = total;
    mark_ready_locked(t);
  }

  void post_outcome(Transfer& t, Result<Response> outcome) {
    std::lock_guard lock(mutex_);
    t.outcome.emplace(std::move(outcome));
    mark_ready_locked(t);
  }

 private:
  void mark_ready_locked(Transfer& t) {
    if (!t.in_ready) {
      t.in_ready = true;
      ready_.push_back(t.shared_from_this());
    }
    has_ready_.store(true, std::memory_order_release);
  }

  static size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t.cancelled.load()) return 0;        // ends the transfer with a write error
    if (response_code(t.easy) >= 400) return 0;  // an error page is not wanted
    t.received += static_cast<std::int64_t>(n);
    if (!t.streaming) t.body.append(data, n);
    get().post_bytes(t, t.streaming ? std::string_view(data, n) : std::string_view(), t.received,
                     content_length(t.easy));
    return n;
  }

  static CURLcode setup(Transfer& t) {
    t.easy = curl_easy_init();
    if (!t.easy) return CURLE_OUT_OF_MEMORY;
    CURL* e = t.easy;
    CURLcode c = configure(e, t.request.url, t.request.options, t.ca, t.errbuf);
    auto set = [&](CURLoption opt, auto value) {
      if (c == CURLE_OK) c = curl_easy_setopt(e, opt, value);
    };
    set(CURLOPT_WRITEFUNCTION, &Hub::on_write);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
    set(CURLOPT_HEADERFUNCTION, &on_header_line);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&t.head));
    set(CURLOPT_PRIVATE, static_cast<void*>(&t));
    const std::string& m = t.request.method;
    if (m == "GET") {
      set(CURLOPT_HTTPGET, 1L);
    } else if (m == "HEAD") {
      set(CURLOPT_NOBODY, 1L);
    } else {
      if (m != "POST") set(CURLOPT_CUSTOMREQUEST, m.c_str());
      if (m == "POST" || !t.request.body.empty()) {
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.request.body.size()));
        set(CURLOPT_POSTFIELDS, t.request.body.data());
      }
    }
    if (!append_headers(t.header_list, t.request.headers)) return CURLE_OUT_OF_MEMORY;
    // Without this curl waits for a "100 Continue" before sending a larger body.
    if (!t.request.body.empty() && !find_header(t.request.headers, "Expect")) {
      curl_slist* next = curl_slist_append(t.header_list, "Expect:");
      if (!next) return CURLE_OUT_OF_MEMORY;
      t.header_list = next;
    }
    set(CURLOPT_HTTPHEADER, t.header_list);
    return c;
  }

  static Result<Response> finish(Transfer& t, CURLcode code) {
    if (t.cancelled.load()) return cancelled_error(t.what);
    const long status = response_code(t.easy);
    if (status >= 400) return http_status_error(t.what, status, t.head);
    if (code != CURLE_OK) return curl_error(t.what, code, t.errbuf);
    const std::int64_t total = content_length(t.easy);
    if (total >= 0 && t.received != total && t.request.method != "HEAD")
      return make_error(ErrorKind::network, t.what + ": truncated response: received " +
                                                std::to_string(t.received) + " of " +
                                                std::to_string(total) + " bytes");
    Response r;
    r.status = static_cast<int>(status);
    r.headers = std::move(t.head.headers);
    r.body = std::move(t.body);
    char* url = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &url);
    r.url = url ? url : t.request.url;
    return r;
  }

  void run(CURLM* multi) {
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> active;
    std::vector<std::shared_ptr<Transfer>> incoming;
    auto drop = [&](CURL* e, Transfer& t) {
      curl_multi_remove_handle(multi, e);
      t.release_easy();
    };
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) break;
        incoming.swap(incoming_);
      }
      for (auto& t : incoming) {
        if (t->cancelled.load()) continue;
        CURLcode c = setup(*t);
        if (c == CURLE_OK && curl_multi_add_handle(multi, t->easy) != CURLM_OK) c = CURLE_OUT_OF_MEMORY;
        if (c != CURLE_OK) {
          post_outcome(*t, curl_error(t->what, c, t->errbuf));
          t->release_easy();
          continue;
        }
        active.emplace(t->easy, t);
      }
      incoming.clear();
      for (auto it = active.begin(); it != active.end();) {
        if (it->second->cancelled.load()) {
          drop(it->first, *it->second);
          it = active.erase(it);
        } else {
          ++it;
        }
      }
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* e = msg->easy_handle;
        const CURLcode code = msg->data.result;
        auto it = active.find(e);
        if (it == active.end()) continue;
        std::shared_ptr<Transfer> t = std::move(it->second);
        active.erase(it);
        Result<Response> outcome = finish(*t, code);
        drop(e, *t);
        if (!t->cancelled.load()) post_outcome(*t, std::move(outcome));
      }
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    for (auto& [e, t] : active) {
      t->cancelled.store(true);
      drop(e, *t);
    }
  }

  std::mutex mutex_;
  std::mutex shutdown_mutex_;
  std::thread thread_;
  CURLM* multi_ = nullptr;
  bool stopping_ = false;
  std::vector<std::shared_ptr<Transfer>> incoming_;
  std::vector<std::shared_ptr<Transfer>> ready_;
  std::atomic<bool> has_ready_{false};
};

// ---------------------------------------------------------------------------------------
// Downloads: the registry that shutdown() uses to reach every live download.

class DownloadRegistry {
 public:
  static DownloadRegistry& get();

  void add(const std::shared_ptr<detail::Download>& d) {
    std::lock_guard lock(mutex_);
    std::erase_if(live_, [](const auto& w) { return w.expired(); });
    live_.push_back(d);
    ++running_;
  }
  void thread_ended() {
    std::lock_guard lock(mutex_);
    --running_;
    ended_.notify_all();
  }
  std::vector<std::shared_ptr<detail::Download>> live() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<detail::Download>> out;
    for (auto& w : live_)
      if (auto d = w.lock()) out.push_back(std::move(d));
    return out;
  }
  void wait_idle() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::vector<std::weak_ptr<detail::Download>> live_;
  int running_ = 0;
};

// Both singletons are leaked on purpose: handles held by other static objects may be
// destroyed after this file's statics. The guard stops their threads at exit.
std::atomic<Hub*> g_hub{nullptr};
std::atomic<DownloadRegistry*> g_registry{nullptr};

struct ExitGuard {
  ~ExitGuard() { shutdown(); }
};
const ExitGuard g_exit_guard;

Hub& Hub::get() {
  static Hub* hub = [] {
    auto* h = new Hub;
    g_hub.store(h);
    return h;
  }();
  return *hub;
}

DownloadRegistry& DownloadRegistry::get() {
  static DownloadRegistry* registry = [] {
    auto* r = new DownloadRegistry;
    g_registry.store(r);
    return r;
  }();
  return *registry;
}

}  // namespace

void poll_all() { Hub::get().poll_all(); }

HttpHandle::HttpHandle(std::shared_ptr<detail::Transfer> transfer) : transfer_(std::move(transfer)) {}

HttpHandle::~HttpHandle() { cancel(); }

HttpHandle& HttpHandle::operator=(HttpHandle&& other) noexcept {
  if (this != &other) {
    cancel();
    transfer_ = std::move(other.transfer_);
  }
  return *this;
}

void HttpHandle::cancel() {
  if (!transfer_) return;
  if (!transfer_->completed && !transfer_->cancelled.load()) Hub::get().cancel(*transfer_);
  transfer_->callbacks.reset();
  transfer_.reset();
}

bool HttpHandle::active() const {
  return transfer_ && !transfer_->cancelled.load() && !transfer_->completed;
}

void HttpHandle::poll() {
  if (transfer_) {
    std::shared_ptr<detail::Transfer> keep = transfer_;  // a callback may reset the handle
    Hub::get().deliver(keep);
  }
}

namespace {

std::shared_ptr<Transfer> make_transfer(Request request, Transfer::Callbacks callbacks,
                                        bool streaming) {
  auto t = std::make_shared<Transfer>();
  t->what = request.method + " " + request.url;
  t->ca = effective_ca(request.options.ca_bundle);
  t->streaming = streaming;
  t->callbacks = std::make_shared<Transfer::Callbacks>(std::move(callbacks));
  t->request = std::move(request);
  const Request& r = t->request;
  if (global_init() != CURLE_OK)
    t->refused = make_error(ErrorKind::network, t->what + ": curl_global_init failed");
  else if (r.url.empty())
    t->refused = make_error(ErrorKind::invalid, r.method + " request with an empty URL");
  else if (r.method.empty() || r.method.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos)
    t->refused = make_error(ErrorKind::invalid, t->what + ": bad method \"" + r.method + "\"");
  else if ((r.method == "GET" || r.method == "HEAD") && !r.body.empty())
    t->refused = make_error(ErrorKind::invalid, t->what + ": a " + r.method + " request carries no body");
  else if (auto bad = check_headers(r.headers))
    t->refused = make_error(ErrorKind::invalid, t->what + ": " + *bad);
  Hub::get().submit(t);
  return t;
}

}  // namespace

HttpStream HttpStream::get(std::string url, Callbacks callbacks, HttpOptions options) {
  Request r;
  r.url = std::move(url);
  r.options = std::move(options);
  const bool streaming = static_cast<bool>(callbacks.on_data);
  return HttpStream(make_transfer(
      std::move(r),
      {std::move(callbacks.on_progress), std::move(callbacks.on_data), std::move(callbacks.on_complete)},
      streaming));
}

HttpRequest HttpRequest::send(Request request, CompletionFn on_complete, ProgressFn on_progress) {
  return HttpRequest(make_transfer(std::move(request), {std::move(on_progress), {}, std::move(on_complete)}, false));
}

HttpRequest HttpRequest::get(std::string url, CompletionFn on_complete, Headers headers,
                             HttpOptions options) {
  Request r;
  r.url = std::move(url);
  r.headers = std::move(headers);
  r.options = std::move(options);
  return send(std::move(r), std::move(on_complete));
}

HttpRequest HttpRequest::post_json(std::string url, std::string json, CompletionFn on_complete,
                                   Headers headers, HttpOptions options) {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.body = std::move(json);
  r.headers = std::move(headers);
  if (!find_header(r.headers, "Content-Type")) r.headers.push_back({"Content-Type", "application/json"});
  r.options = std::move(options);
  return send(std::move(r), std::move(on_complete));
}

// ---------------------------------------------------------------------------------------
// FileDownload

namespace detail {

struct Download {
  std::string url;
  fs::path path;
  fs::path part;
  DownloadOptions options;
  std::string ca;
  std::string what;  // "GET <url> -> <path>"
  DownloadProgressFn on_progress;
  DownloadCompletionFn on_complete;

  std::atomic<bool> cancel{false};
  std::atomic<bool> silent{false};
  std::atomic<bool> finished{false};

  CURLM* multi = nullptr;  // created before the thread starts, so cancel() can wake it
  std::mutex join_mutex;
  std::thread thread;

  // Worker only.
  CURL* easy = nullptr;
  int fd = -1;
  std::int64_t received = 0;
  std::string write_error;
  ResponseHead head;
  char errbuf[CURL_ERROR_SIZE] = {};

  void wake() {
    if (multi) curl_multi_wakeup(multi);
  }
  // From the worker itself (its own callback) there is nothing to wait for: with
  // `detach_self` (the handle is being destroyed) the worker then ends on its own.
  void join(bool detach_self) {
    std::lock_guard lock(join_mutex);
    if (!thread.joinable()) return;
    if (thread.get_id() != std::this_thread::get_id())
      thread.join();
    else if (detach_self)
      thread.detach();
  }
  ~Download() {
    if (multi) curl_multi_cleanup(multi);
  }
};

}  // namespace detail

namespace {

using detail::Download;

std::string errno_text(const std::string& what, const fs::path& p) {
  return what + " " + p.string() + ": " + std::strerror(errno);
}

size_t on_download_write(char* data, size_t size, size_t count, void* user) {
  auto& d = *static_cast<Download*>(user);
  const size_t n = size * count;
  if (d.cancel.load()) return 0;
  if (response_code(d.easy) >= 400) return 0;
  for (size_t done = 0; done < n;) {
    ssize_t w = ::write(d.fd, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      d.write_error = errno_text("cannot write", d.part);
      return 0;
    }
    done += static_cast<size_t>(w);
  }
  d.received += static_cast<std::int64_t>(n);
  if (d.on_progress && !d.silent.load()) d.on_progress(d.received, content_length(d.easy));
  return n;
}

// Runs the transfer into the open part file; the file's fate is decided by the caller.
Result<DownloadInfo> transfer_into_part(Download& d) {
  d.easy = curl_easy_init();
  if (!d.easy || !d.multi) return make_error(ErrorKind::network, d.what + ": curl init failed");
  CURL* e = d.easy;
  curl_slist* header_list = nullptr;
  CURLcode c = configure(e, d.url, d.options.http, d.ca, d.errbuf);
  auto set = [&](CURLoption opt, auto value) {
    if (c == CURLE_OK) c = curl_easy_setopt(e, opt, value);
  };
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_WRITEFUNCTION, &on_download_write);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&d));
  set(CURLOPT_HEADERFUNCTION, &on_header_line);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&d.head));
  if (!append_headers(header_list, d.options.headers)) c = CURLE_OUT_OF_MEMORY;
  set(CURLOPT_HTTPHEADER, header_list);

  bool done = false;
  CURLcode code = c;
  if (c == CURLE_OK && curl_multi_add_handle(d.multi, e) == CURLM_OK) {
    while (!d.cancel.load()) {
      int running = 0;
      curl_multi_perform(d.multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(d.multi, &left)) {
        if (msg->msg == CURLMSG_DONE) {
          code = msg->data.result;
          done = true;
        }
      }
      if (done) break;
      curl_multi_poll(d.multi, nullptr, 0, 1000, nullptr);
    }
    curl_multi_remove_handle(d.multi, e);
  } else {
    done = true;
    if (code == CURLE_OK) code = CURLE_OUT_OF_MEMORY;
  }

  Result<DownloadInfo> out = DownloadInfo{};
  const long status = response_code(e);
  const std::int64_t total = content_length(e);
  if (d.cancel.load() || !done)
    out = cancelled_error(d.what);
  else if (status >= 400)
    out = http_status_error(d.what, status, d.head);
  else if (!d.write_error.empty())
    out = make_error(ErrorKind::io, d.what + ": " + d.write_error);
  else if (code != CURLE_OK)
    out = curl_error(d.what, code, d.errbuf);
  else if (total >= 0 && d.received != total)
    out = make_error(ErrorKind::network, d.what + ": truncated response: received " +
                                             std::to_string(d.received) + " of " +
                                             std::to_string(total) + " bytes");
  else
    out = DownloadInfo{static_cast<int>(status), d.received, false};
  curl_easy_cleanup(e);
  d.easy = nullptr;
  curl_slist_free_all(header_list);
  return out;
}

void sync_folder(const fs::path& file) {
  fs::path dir = file.parent_path();
  if (dir.empty()) dir = ".";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);  // best effort: the rename is durable once the folder is
    ::close(fd);
  }
}

Result<DownloadInfo> perform_download(Download& d) {
  if (global_init() != CURLE_OK) return make_error(ErrorKind::network, d.what + ": curl_global_init failed");
  if (d.url.empty()) return make_error(ErrorKind::invalid, "download with an empty URL");
  if (d.path.empty() || !d.path.has_filename())
    return make_error(ErrorKind::invalid, d.what + ": no file name to write");
  if (auto bad = check_headers(d.options.headers)) return make_error(ErrorKind::invalid, d.what + ": " + *bad);
  std::error_code ec;
  const fs::file_status st = fs::status(d.path, ec);
  if (fs::exists(st) && !fs::is_regular_file(st))
    return make_error(ErrorKind::io, d.what + ": " + d.path.string() + " exists and is not a file");
  if (fs::exists(st) && !d.options.replace_existing) return DownloadInfo{0, 0, true};
  if (d.cancel.load()) return cancelled_error(d.what);

  d.fd = ::open(d.part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (d.fd < 0) return make_error(ErrorKind::io, d.what + ": " + errno_text("cannot create", d.part));

  Result<DownloadInfo> out = transfer_into_part(d);
  auto fail = [&](Error e) -> Result<DownloadInfo> {
    if (d.fd >= 0) ::close(d.fd);
    d.fd = -1;
    ::unlink(d.part.c_str());
    return e;
  };
  if (!out) return fail(out.error());
  if (::fsync(d.fd) != 0) return fail(make_error(ErrorKind::io, d.what + ": " + errno_text("cannot sync", d.part)));
  const int fd = std::exchange(d.fd, -1);
  if (::close(fd) != 0) return fail(make_error(ErrorKind::io, d.what + ": " + errno_text("cannot close", d.part)));
  // Last chance to honour a cancel: after the rename the file is the caller's.
  if (d.cancel.load()) return fail(cancelled_error(d.what));
  if (::rename(d.part.c_str(), d.path.c_str()) != 0)
    return fail(make_error(ErrorKind::io, d.what + ": " + errno_text("cannot rename into", d.path)));
  sync_folder(d.path);
  return out;
}

void run_download(std::shared_ptr<Download> d) {
  Result<DownloadInfo> result = perform_download(*d);
  if (d->on_complete && !d->silent.load()) d->on_complete(std::move(result));
  d->finished.store(true);
  d.reset();  // the handle may be gone: the download dies here, on its own thread
  DownloadRegistry::get().thread_ended();
}

}  // namespace

FileDownload::FileDownload(std::shared_ptr<detail::Download> download) : download_(std::move(download)) {}

FileDownload FileDownload::start(std::string url, std::filesystem::path path,
                                 DownloadProgressFn on_progress, DownloadCompletionFn on_complete,
                                 DownloadOptions options) {
  global_init();
  auto d = std::make_shared<Download>();
  d->what = "GET " + url + " -> " + path.string();
  d->url = std::move(url);
  d->path = std::move(path);
  d->part = d->path;
  d->part += ".part";
  d->ca = effective_ca(options.http.ca_bundle);
  d->options = std::move(options);
  d->on_progress = std::move(on_progress);
  d->on_complete = std::move(on_complete);
  d->multi = curl_multi_init();
  DownloadRegistry::get().add(d);
  {
    std::lock_guard lock(d->join_mutex);
    try {
      d->thread = std::thread(run_download, d);
    } catch (...) {
      DownloadRegistry::get().thread_ended();  // or shutdown() would wait for it forever
      throw;
    }
  }
  return FileDownload(std::move(d));
}

FileDownload::~FileDownload() {
  if (!download_) return;
  download_->silent.store(true);
  download_->cancel.store(true);
  download_->wake();
  download_->join(true);
}

FileDownload& FileDownload::operator=(FileDownload&& other) noexcept {
  if (this != &other) {
    FileDownload old(std::move(*this));
    download_ = std::move(other.download_);
  }
  return *this;
}

void FileDownload::cancel() {
  if (!download_) return;
  download_->cancel.store(true);
  download_->wake();
}

void FileDownload::wait() {
  if (download_) download_->join(false);
}

bool FileDownload::done() const { return download_ && download_->finished.load(); }

void shutdown() {
  if (DownloadRegistry* registry = g_registry.load()) {
    const auto live = registry->live();
    for (auto& d : live) {
      d->silent.store(true);
      d->cancel.store(true);
      d->wake();
    }
    for (auto& d : live) d->join(false);
    registry->wait_idle();  // also the workers whose handle let them go detached
  }
  if (Hub* hub = g_hub.load()) hub->shutdown();
}

}  // namespace sv::net
