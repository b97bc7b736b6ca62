// The network thread of HttpStream / HttpRequest and its hand-over to the polling thread.
#include "engine/net/hub.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "engine/core/thread.h"

namespace sv::net::detail {

namespace {
// Runs the transfers on one network thread and hands their results to the polling thread. submit()
// queues a Transfer and starts the thread if none is running; run() feeds the queue to a curl
// multi handle, where on_write() takes in the body and finish() turns the end into a Response or
// an error. Both report through the post functions, which fill fields guarded by the hub's mutex
// and put the transfer on the ready list. poll_all() empties that list and deliver() calls the
// callbacks without the lock. Cancelling only sets a flag, which the network thread checks between
// steps.
constexpr long kMaxHostConnections = 6;
}  // namespace

// The easy handle goes before the header list, which curl uses without copying. Nulling both makes
// a second call harmless, as when the destructor follows run(). A handle added to the multi must
// be removed from it first.
void Transfer::release_easy() {
  if (easy) curl_easy_cleanup(easy);
  easy = nullptr;
  if (header_list) curl_slist_free_all(header_list);
  header_list = nullptr;
}

// The file is still open here only if finish() never ran, as for a transfer cancelled midway.
Transfer::~Transfer() {
  release_easy();
  if (file >= 0) ::close(file);
}

namespace {
// Leaked on purpose: handles held by other static objects may be destroyed after this
// file's statics; shutdown() at exit stops the thread.
std::atomic<Hub*> g_hub{nullptr};
}  // namespace

Hub& Hub::get() {
  static Hub* hub = [] {
    auto* h = new Hub;
    g_hub.store(h);
    return h;
  }();
  return *hub;
}

Hub* Hub::existing() { return g_hub.load(); }

void Hub::submit(std::shared_ptr<Transfer> t) {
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
  // True for the first transfer and again after shutdown(), which moves the thread out, so the hub
  // can be restarted.
  if (!thread_.joinable()) {
    multi_ = curl_multi_init();
    if (!multi_) {
      t->outcome.emplace(make_error(ErrorKind::network, t->what + ": curl_multi_init failed"));
      mark_ready_locked(*t);
      return;
    }
    // A start asks for every model folder's manifest at once: a few kept-alive connections
    // to the one service, each taking the next request, cost far less than a TLS handshake
    // per request (and are what browsers allow a host).
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxHostConnections);
    // The connections opened side by side resume the TLS session of the first one instead of
    // each verifying the service's certificate anew. Only the network thread uses it.
    share_ = curl_share_init();
    if (share_) curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    // Out of threads: this transfer fails like any other, from poll; the next one tries again.
    auto worker = start_thread([this, multi = multi_] { run(multi); });
    if (!worker) {
      // Both curl handles are undone because the next submit() finds no joinable thread and would
      // overwrite the pointers.
      curl_multi_cleanup(multi_);
      multi_ = nullptr;
      if (share_) curl_share_cleanup(share_);
      share_ = nullptr;
      t->outcome.emplace(make_error(ErrorKind::network, t->what + ": " + worker.error().message));
      mark_ready_locked(*t);
      return;
    }
    thread_ = std::move(*worker);
  }
  incoming_.push_back(std::move(t));
  // A wakeup sent while the thread is not yet waiting makes its next curl_multi_poll() return at
  // once, so the new entry is not left for the time-out.
  curl_multi_wakeup(multi_);
}

// Returns without waiting for the network thread, which notices the flag in on_write() or on its
// next round. The lock keeps shutdown() from freeing multi_ during the wakeup.
void Hub::cancel(Transfer& t) {
  t.cancelled.store(true);
  t.callbacks.reset();
  std::lock_guard lock(mutex_);
  if (multi_) curl_multi_wakeup(multi_);
}

void Hub::poll_all() {
  // Lets a frame with nothing to report skip the mutex. The acquire pairs with the release store
  // in mark_ready_locked().
  if (!has_ready_.load(std::memory_order_acquire)) return;
  std::vector<std::shared_ptr<Transfer>> batch;
  {
    std::lock_guard lock(mutex_);
    // The list is taken out whole so that callbacks run unlocked and may start or cancel
    // transfers, which lock the same mutex.
    batch.swap(ready_);
    has_ready_.store(false, std::memory_order_relaxed);
    // Cleared under the lock, so a report arriving during delivery queues the transfer again.
    for (auto& t : batch) t->in_ready = false;
  }
  for (auto& t : batch) deliver(t);
}

void Hub::deliver(const std::shared_ptr<Transfer>& t) {
  // Asked again after each callback, since a callback may cancel the transfer or destroy its
  // handle.
  auto gone = [&] { return t->cancelled.load() || t->completed; };
  if (gone()) return;
  std::string data;
  bool progress = false;
  std::int64_t received = 0, total = -1;
  std::optional<Result<Response>> outcome;
  {
    std::lock_guard lock(mutex_);
    // Reports between two polls merge: chunks of 100, 200 and 300 bytes give one on_data call with
    // 600 bytes and one on_progress call with 600 received, as the count is cumulative.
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
    // Set before the call, so active() is already false inside on_complete and destroying the
    // handle there does not go to the hub.
    t->completed = true;
    t->callbacks.reset();
    if (cb->on_complete) cb->on_complete(std::move(*outcome));
  }
}

void Hub::shutdown() {
  std::lock_guard serial(shutdown_mutex_);
  std::thread worker;
  {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return;
    stopping_ = true;
    if (multi_) curl_multi_wakeup(multi_);
    // Joined outside the mutex, because the worker needs that mutex to see stopping_ and to post
    // its last reports.
    worker = std::move(thread_);
  }
  worker.join();
  std::lock_guard lock(mutex_);
  if (multi_) curl_multi_cleanup(multi_);
  multi_ = nullptr;
  if (share_) curl_share_cleanup(share_);
  share_ = nullptr;
  stopping_ = false;
  // Whatever was queued or not yet delivered ends as cancelled, so its completion is not called.
  for (auto& t : incoming_) t->cancelled.store(true);
  for (auto& t : ready_) {
    t->cancelled.store(true);
    t->in_ready = false;
  }
  incoming_.clear();
  ready_.clear();
  has_ready_.store(false);
}

// Called with an empty chunk when the body is not streamed; then only the progress is updated.
void Hub::post_bytes(Transfer& t, std::string_view chunk, std::int64_t received, std::int64_t total) {
  std::lock_guard lock(mutex_);
  t.pending_data.append(chunk);
  t.progress_pending = true;
  t.progress_received = received;
  t.progress_total = total;
  mark_ready_locked(t);
}

void Hub::post_outcome(Transfer& t, Result<Response> outcome) {
  std::lock_guard lock(mutex_);
  t.outcome.emplace(std::move(outcome));
  mark_ready_locked(t);
}

// The caller holds mutex_. in_ready keeps a transfer on the list once, however many chunks arrive
// between polls.
void Hub::mark_ready_locked(Transfer& t) {
  if (!t.in_ready) {
    t.in_ready = true;
    ready_.push_back(t.shared_from_this());
  }
  has_ready_.store(true, std::memory_order_release);
}

// Returning fewer bytes than offered makes curl end the transfer with a write error. The reason is
// left in the Transfer, where finish() looks before it considers curl's own code.
size_t Hub::on_write(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t.cancelled.load()) return 0;            // ends the transfer with a write error
  if (response_code(t.easy) >= 400) return 0;  // an error page is not wanted
  if (exceeds_bound(t.limits, t.easy, t.received, n)) {
    t.too_large = true;
    return 0;
  }
  if (t.file >= 0) {
    // write() may take only part: of 16384 bytes it may accept 10000, and the next round writes
    // the remaining 6384 from that offset.
    for (size_t done = 0; done < n;) {
      ssize_t w = ::write(t.file, data + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        t.write_error = "cannot write " + t.request.save_to.string() + ": " + std::strerror(errno);
        return 0;
      }
      done += static_cast<size_t>(w);
    }
  }
  if (t.request.tap) t.request.tap(std::string_view(data, n));
  t.received += static_cast<std::int64_t>(n);
  // The body is collected in memory only if no other consumer takes it: no on_data, file or tap.
  const bool keep = !t.streaming && t.file < 0 && !t.request.tap;
  if (keep) t.body.append(data, n);
  get().post_bytes(t, t.streaming ? std::string_view(data, n) : std::string_view(), t.received,
                   content_length(t.easy));
  return n;
}

CURLcode Hub::setup(Transfer& t) {
  t.easy = curl_easy_init();
  if (!t.easy) return CURLE_OUT_OF_MEMORY;
  CURL* e = t.easy;
  CURLcode c = configure(e, t.request.url, t.limits, t.ca, t.errbuf, t.idle);
  // Keeps the first error: once an option fails, the later ones are skipped and that code is
  // returned.
  auto set = [&](CURLoption opt, auto value) {
    if (c == CURLE_OK) c = curl_easy_setopt(e, opt, value);
  };
  set(CURLOPT_WRITEFUNCTION, &Hub::on_write);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
  set(CURLOPT_HEADERFUNCTION, &on_header_line);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&t.head));
  set(CURLOPT_PRIVATE, static_cast<void*>(&t));
  // Read without the mutex: share_ is set before the thread starts and changed again only after it
  // is joined.
  if (CURLSH* share = get().share_) set(CURLOPT_SHARE, share);
  const std::string& m = t.request.method;
  if (m == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else if (m == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else {
    if (m != "POST") set(CURLOPT_CUSTOMREQUEST, m.c_str());
    // A POST without a body still announces length 0, while a DELETE without one changes only the
    // verb. curl does not copy the body, so it must stay unchanged in t.request until the transfer
    // ends.
    if (m == "POST" || !t.request.body.empty()) {
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.request.body.size()));
      set(CURLOPT_POSTFIELDS, t.request.body.data());
    }
  }
  if (!append_headers(t.header_list, t.request.headers)) return CURLE_OUT_OF_MEMORY;
  // Without this curl waits for a "100 Continue" before sending a larger body.
  if (!t.request.body.empty() && !find_header(t.request.headers, "Expect")) {
    curl_slist* next = curl_slist_append(t.header_list, "Expect:");
    // On failure the old list is still in t.header_list, where release_easy() frees it.
    if (!next) return CURLE_OUT_OF_MEMORY;
    t.header_list = next;
  }
  set(CURLOPT_HTTPHEADER, t.header_list);
  return c;
}

// The order of the checks decides the error reported. Status comes before curl's code because
// on_write() refuses an error page: a 404 would otherwise appear as a write error. Size, idle and
// file errors likewise come before the general code they caused.
Result<Response> Hub::finish(Transfer& t, CURLcode code) {
  if (t.file >= 0) {
    // Closed before the completion, so the caller finds the whole file.
    if (::close(t.file) != 0 && t.write_error.empty() && code == CURLE_OK)
      t.write_error = "cannot close " + t.request.save_to.string() + ": " + std::strerror(errno);
    t.file = -1;
  }
  if (t.cancelled.load()) return cancelled_error(t.what);
  const long status = response_code(t.easy);
  if (status >= 400) return http_status_error(t.what, status, t.head);
  if (t.too_large || code == CURLE_FILESIZE_EXCEEDED) return too_large_error(t.what, t.limits.max_body_bytes);
  if (t.idle.expired) return idle_error(t.what, t.idle.limit_seconds);
  if (!t.write_error.empty()) return make_error(ErrorKind::io, t.what + ": " + t.write_error);
  if (code != CURLE_OK) return curl_error(t.what, code, t.errbuf, &t.head);
  const std::int64_t total = content_length(t.easy);
  // With 1000 bytes announced and 600 received this is an error even if curl reported success.
  // HEAD is exempt, as it announces a length but carries no body.
  if (total >= 0 && t.received != total && t.request.method != "HEAD") return truncated_error(t.what, t.received, total);
  Response r;
  r.status = static_cast<int>(status);
  r.headers = std::move(t.head.headers);
  r.body = std::move(t.body);
  char* url = nullptr;
  curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &url);
  // The address belongs to the easy handle, so it is copied before the handle is released.
  r.url = url ? url : t.request.url;
  return r;
}

void Hub::run(CURLM* multi) {
  // These references keep a transfer alive while curl holds pointers into it, even after its owner
  // has dropped the handle.
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> active;
  std::vector<std::shared_ptr<Transfer>> incoming;
  auto drop = [&](CURL* e, Transfer& t) {
    // libcurl requires an easy handle to leave the multi before it is cleaned up.
    curl_multi_remove_handle(multi, e);
    t.release_easy();
  };
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      // Swapped out so that setup runs without blocking submit() or the polling thread.
      incoming.swap(incoming_);
    }
    for (auto& t : incoming) {
      if (t->cancelled.load()) continue;
      CURLcode c = setup(*t);
      if (c == CURLE_OK && curl_multi_add_handle(multi, t->easy) != CURLM_OK) c = CURLE_OUT_OF_MEMORY;
      if (c != CURLE_OK) {
        post_outcome(*t, curl_error(t->what, c, t->errbuf));
        // Released directly and not through drop(), since the handle was never added to the multi.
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
      // Copied out now, because removing the handle in drop() invalidates the message.
      const CURLcode code = msg->data.result;
      auto it = active.find(e);
      if (it == active.end()) continue;
      std::shared_ptr<Transfer> t = std::move(it->second);
      active.erase(it);
      // Must come before drop(), as it reads the status, length and final address from the easy
      // handle.
      Result<Response> outcome = finish(*t, code);
      drop(e, *t);
      if (!t->cancelled.load()) post_outcome(*t, std::move(outcome));
    }
    // Sleeps until a socket is ready, a wakeup arrives or a second has passed.
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  // Empties the multi handle before the thread ends, so shutdown() can clean it up after the join.
  for (auto& [e, t] : active) {
    t->cancelled.store(true);
    drop(e, *t);
  }
}

}  // namespace sv::net::detail
