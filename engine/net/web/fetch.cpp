// engine/net in the browser: HttpStream, HttpRequest and FileDownload over fetch() (fetch.js).
//
// The browser runs every transfer on the page's main thread and reports its head, each
// chunk and its end there; the reports wait in the transfer until poll_all() (or the
// handle's poll()) delivers them, in the same order as the desktop's curl clients and under
// the same rules: the checks, limits and error texts are theirs (transfer_rules.h). A FileDownload reports as its chunks arrive (there
// is no worker of its own here): its owner's hand-over works the same from either thread.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include "engine/net/download.h"
#include "engine/net/http.h"
#include "engine/net/transfer_rules.h"

extern "C" {
// Called with the headers as one flat JSON object of names and values, and with the times in
// milliseconds, where 0 carries over the "no limit" of EffectiveLimits.
void sv_fetch_start(int id, const char* method, const char* url, const char* headers_json, const void* body,
                    int body_length, double connect_ms, double idle_ms, double total_ms);
void sv_fetch_abort(int id);
}

namespace fs = std::filesystem;

namespace sv::net {
namespace {

std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) continue;  // refused earlier: headers hold no controls
    out += c;
  }
  return out + "\"";
}

}  // namespace

namespace detail {

// State of one transfer, shared by its handle, the registry and any delivery in progress. Browser
// reports fill it, deliver() empties it. `completed` means the outcome was handed over,
// `cancelled` that nothing more may be.
struct Transfer {
  struct Callbacks {
    ProgressFn on_progress;
    DataFn on_data;
    CompletionFn on_complete;
  };
  // Stays 0 for a transfer refused before it was started; the registry hands out ids from 1, so 0
  // matches no live entry.
  int id = 0;
  Request request;
  std::string what;
  bool streaming = false;
  EffectiveLimits limits;
  std::atomic<bool> cancelled{false};
  bool completed = false;
  std::shared_ptr<Callbacks> callbacks;

  // Filled by the browser's reports.
  Response head;
  std::int64_t received = 0;
  // -1 until the head arrives, and afterwards if no length was announced; both the bound and the
  // truncation check rely on the negative value.
  std::int64_t total = -1;
  std::FILE* file = nullptr;
  // Chunks of a streaming transfer gather here between two deliveries and reach on_data as one
  // piece.
  std::string pending_data;
  bool progress_pending = false;
  std::optional<Result<Response>> outcome;
  bool in_ready = false;
  // A download's own sinks, called as the reports arrive instead of from poll_all().
  std::function<void(std::int64_t, std::int64_t)> direct_progress;
  // Also serves as the mark of a download: while it is set, mark_ready() keeps the transfer out of
  // the poll queue.
  std::function<void(Result<Response>)> direct_end;

  // Covers the paths that drop a transfer without finish(), such as HttpHandle::cancel(), which
  // leaves the file to this destructor.
  ~Transfer() {
    if (file) std::fclose(file);
  }
};

namespace {

// `live` keeps a transfer alive for the browser's reports, which know it only by id; `ready` holds
// those with something to deliver. A running transfer can be in both.
struct Registry {
  std::map<int, std::shared_ptr<Transfer>> live;  // waiting for the browser
  std::vector<std::shared_ptr<Transfer>> ready;
  int next_id = 1;
};
Registry& registry() {
  static Registry* r = new Registry;  // outlives every handle held by another static
  return *r;
}

void mark_ready(const std::shared_ptr<Transfer>& t) {
  // in_ready keeps a transfer from being queued twice, however many chunks arrive between two
  // polls.
  if (t->direct_end || t->in_ready) return;
  t->in_ready = true;
  registry().ready.push_back(t);
}

void finish(const std::shared_ptr<Transfer>& t, Result<Response> outcome) {
  // Out of `live` first: a late report for this id then finds nothing and is ignored, so a
  // transfer ends once.
  registry().live.erase(t->id);
  if (t->file) {
    // Buffered bytes may fail to reach the disk only now, which turns a success into an io error;
    // an earlier error is kept. Closing before the end callback lets a download rename a complete
    // file.
    const bool ok = std::fflush(t->file) == 0;
    std::fclose(t->file);
    t->file = nullptr;
    if (!ok && outcome) outcome = make_error(ErrorKind::io, t->what + ": cannot write " + t->request.save_to.string());
  }
  if (t->cancelled.load()) return;
  if (t->direct_end) {
    // Moved out before the call, so it runs once and stays alive even if the callback destroys the
    // handle that owns the transfer.
    auto end = std::move(t->direct_end);
    t->direct_end = nullptr;
    end(std::move(outcome));
    return;
  }
  t->outcome.emplace(std::move(outcome));
  mark_ready(t);
}

std::shared_ptr<Transfer> find(int id) {
  auto it = registry().live.find(id);
  return it == registry().live.end() ? nullptr : it->second;
}

void refuse(const std::shared_ptr<Transfer>& t, Error e) {
  // Aborts before finish(), because finish() may run a download's completion callback, which
  // should find the fetch already stopped.
  sv_fetch_abort(t->id);
  finish(t, std::move(e));
}

}  // namespace

void deliver(const std::shared_ptr<Transfer>& t) {
  // Asked again after each callback, since any of them may cancel the transfer or destroy its
  // handle.
  auto gone = [&] { return t->cancelled.load() || t->completed; };
  if (gone()) return;
  std::string data;
  // Pending state is taken out before the first callback, so a nested poll() from inside one does
  // not deliver the same data twice.
  data.swap(t->pending_data);
  const bool progress = std::exchange(t->progress_pending, false);
  std::optional<Result<Response>> outcome;
  outcome.swap(t->outcome);
  // A second reference to the callbacks: cancel() inside one of them resets t->callbacks, which
  // would otherwise destroy the function while it runs.
  std::shared_ptr<Transfer::Callbacks> cb = t->callbacks;
  if (!cb) return;
  if (!data.empty() && cb->on_data) {
    cb->on_data(data);
    if (gone()) return;
  }
  if (progress && cb->on_progress) {
    cb->on_progress(t->received, t->total);
    if (gone()) return;
  }
  if (outcome) {
    // Set before on_complete runs, so dropping the handle there does not abort a finished
    // transfer. Releasing the callbacks also frees what they captured.
    t->completed = true;
    t->callbacks.reset();
    if (cb->on_complete) cb->on_complete(std::move(*outcome));
  }
}

void start(const std::shared_ptr<Transfer>& t) {
  const Request& r = t->request;
  std::string headers = "{";
  for (const Header& h : r.headers) {
    if (headers.size() > 1) headers += ',';
    headers += json_string(h.name) + ":" + json_string(h.value);
  }
  headers += "}";
  t->id = registry().next_id++;
  // Registered before the fetch starts, so the first report already finds the transfer by its id.
  registry().live[t->id] = t;
  const EffectiveLimits& l = t->limits;
  sv_fetch_start(t->id, r.method.c_str(), r.url.c_str(), headers.c_str(), r.body.data(), static_cast<int>(r.body.size()),
                 l.connect_timeout_seconds * 1000, l.idle_timeout_seconds * 1000, l.request_timeout_seconds * 1000);
}

// What both clients check before anything is sent; the refusal is reported like any outcome.
std::optional<Error> check(Transfer& t) {
  const Request& r = t.request;
  // Checked before the file is opened: a request refused here creates or empties nothing on disk.
  if (auto refused = check_request(t.what, r.method, r.url, r.body, r.headers)) return refused;
  if (!r.save_to.empty()) {
    std::error_code ec;
    // Opening with "wb" follows a link and would empty the file it points to, so a link in this
    // place is refused.
    if (fs::is_symlink(r.save_to, ec)) return make_error(ErrorKind::io, t.what + ": cannot create " + r.save_to.string() + ": a link");
    t.file = std::fopen(r.save_to.c_str(), "wb");
    if (!t.file)
      return make_error(ErrorKind::io, t.what + ": cannot create " + r.save_to.string() + ": " + std::strerror(errno));
  }
  return std::nullopt;
}

std::shared_ptr<Transfer> make_transfer(Request request, Transfer::Callbacks callbacks, bool streaming) {
  auto t = std::make_shared<Transfer>();
  // The text and the limits are read from `request` before it is moved into the transfer below. A
  // non-empty save_to selects the file bound instead of the memory one.
  t->what = request.method + " " + request.url;
  t->limits = effective_limits(request.options, !request.save_to.empty());
  t->streaming = streaming;
  t->callbacks = std::make_shared<Transfer::Callbacks>(std::move(callbacks));
  t->request = std::move(request);
  return t;
}

void submit(const std::shared_ptr<Transfer>& t) {
  if (auto refused = check(*t)) {
    // A refusal waits in the queue like any other outcome, so on_complete runs from a later poll
    // and not inside get() or send(), before the caller has its handle.
    t->outcome.emplace(std::move(*refused));
    mark_ready(t);
    return;
  }
  start(t);
}

}  // namespace detail

using detail::Transfer;

extern "C" {

// Takes the head as lines: status, reason text, final address, then one "name: value" per line.
// Returns 1 to go on, 0 when the transfer is unknown or has just been refused.
EMSCRIPTEN_KEEPALIVE int sv_fetch_on_head(int id, double total, const char* head) {
  auto t = detail::find(id);
  if (!t) return 0;
  std::istringstream in(head);
  std::string status, text, url, line;
  std::getline(in, status);
  std::getline(in, text);
  std::getline(in, url);
  t->head.status = std::atoi(status.c_str());
  t->head.url = url;
  while (std::getline(in, line)) {
    const auto colon = line.find(": ");
    if (colon != std::string::npos) t->head.headers.push_back({line.substr(0, colon), line.substr(colon + 2)});
  }
  t->total = static_cast<std::int64_t>(total);
  // Error statuses end the transfer here, so their bodies are neither stored nor written to the
  // file.
  if (t->head.status >= 400) {
    std::string said = std::to_string(t->head.status);
    if (!text.empty()) said += " " + text;
    detail::refuse(t, detail::http_status_error(t->what, t->head.status, said));
    return 0;
  }
  // No byte has arrived yet, so this tests the announced length alone: a 2000-byte answer against
  // a bound of 1000 ends before its first chunk.
  if (detail::exceeds_bound(t->limits, 0, 0, t->total)) {
    detail::refuse(t, detail::too_large_error(t->what, t->limits.max_body_bytes));
    return 0;
  }
  return 1;
}

EMSCRIPTEN_KEEPALIVE int sv_fetch_on_chunk(int id, const char* data, int length) {
  auto t = detail::find(id);
  if (!t) return 0;
  // Tested before the chunk is counted or stored, so what is kept stays within the bound.
  if (detail::exceeds_bound(t->limits, t->received, static_cast<std::size_t>(length), t->total)) {
    detail::finish(t, detail::too_large_error(t->what, t->limits.max_body_bytes));
    return 0;
  }
  t->received += length;
  const std::string_view chunk(data, static_cast<std::size_t>(length));
  // The tap sees each accepted chunk at once, not from poll_all(). With neither file nor streaming
  // it is the only receiver, and the response body stays empty.
  if (t->request.tap) t->request.tap(chunk);
  if (t->file) {
    if (std::fwrite(data, 1, chunk.size(), t->file) != chunk.size()) {
      detail::finish(t, make_error(ErrorKind::io, t->what + ": cannot write " + t->request.save_to.string() + ": " +
                                                     std::strerror(errno)));
      return 0;
    }
  } else if (t->streaming) {
    t->pending_data.append(chunk);
  } else if (!t->request.tap) {
    t->head.body.append(chunk);
  }
  if (t->direct_progress) t->direct_progress(t->received, t->total);
  // A flag, not a queue: several chunks between two polls give one progress call with the latest
  // counts.
  t->progress_pending = true;
  detail::mark_ready(t);
  return 1;
}

EMSCRIPTEN_KEEPALIVE void sv_fetch_on_end(int id, int code, const char* text) {
  auto t = detail::find(id);
  if (!t) return;
  // Begins as a success holding the head and any collected body; the cases below replace it with
  // an error where needed.
  Result<Response> outcome = t->head;
  switch (code) {
    case 0:
      // An end without error can still be short: 600 of 1000 announced bytes is a truncation.
      // Without an announced length there is nothing to compare.
      if (t->total >= 0 && t->received < t->total) outcome = detail::truncated_error(t->what, t->received, t->total);
      break;
    case 2:
      outcome = detail::idle_error(t->what, t->limits.idle_timeout_seconds);
      break;
    case 3:
      outcome = detail::request_timeout_error(t->what, t->limits.request_timeout_seconds);
      break;
    case 4:
      outcome = detail::connect_timeout_error(t->what, t->limits.connect_timeout_seconds);
      break;
    default: {
      Error e = make_error(ErrorKind::network, t->what + ": " + (*text ? text : "the browser could not fetch it"));
      // Status 0 means no head was ever reported, so the server was not heard from; a failure
      // after the head leaves the flag false.
      e.no_answer = t->head.status == 0;
      outcome = e;
    }
  }
  detail::finish(t, std::move(outcome));
}

}  // extern "C"

// ---- the handles, as on the desktop ----

HttpHandle::HttpHandle(std::shared_ptr<detail::Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpHandle::~HttpHandle() { cancel(); }
HttpHandle& HttpHandle::operator=(HttpHandle&& other) noexcept {
  if (this != &other) {
    // The transfer held so far is cancelled first, silently, before the other handle's is taken
    // over.
    cancel();
    transfer_ = std::move(other.transfer_);
  }
  return *this;
}

void HttpHandle::cancel() {
  if (!transfer_) return;
  // The exchange lets only the first cancel reach the browser. An outcome still waiting in the
  // queue is dropped as well, because deliver() skips cancelled transfers.
  if (!transfer_->completed && !transfer_->cancelled.exchange(true)) {
    sv_fetch_abort(transfer_->id);
    detail::registry().live.erase(transfer_->id);
  }
  transfer_->callbacks.reset();
  transfer_.reset();
}

bool HttpHandle::active() const { return transfer_ && !transfer_->cancelled.load() && !transfer_->completed; }

void HttpHandle::poll() {
  if (!transfer_) return;
  // A callback may destroy this handle or reset transfer_; the local copy keeps the transfer alive
  // until deliver() returns.
  std::shared_ptr<detail::Transfer> keep = transfer_;
  detail::deliver(keep);
}

HttpStream HttpStream::get(std::string url, Callbacks callbacks, HttpOptions options) {
  Request r;
  r.url = std::move(url);
  r.options = std::move(options);
  // Read before on_data is moved away. Without an on_data the body is collected and handed over in
  // the response.
  const bool streaming = static_cast<bool>(callbacks.on_data);
  auto t = detail::make_transfer(
      std::move(r), {std::move(callbacks.on_progress), std::move(callbacks.on_data), std::move(callbacks.on_complete)},
      streaming);
  detail::submit(t);
  return HttpStream(t);
}

HttpRequest HttpRequest::send(Request request, CompletionFn on_complete, ProgressFn on_progress) {
  auto t = detail::make_transfer(std::move(request), {std::move(on_progress), {}, std::move(on_complete)}, false);
  detail::submit(t);
  return HttpRequest(t);
}

HttpRequest HttpRequest::get(std::string url, CompletionFn on_complete, Headers headers, HttpOptions options) {
  Request r;
  r.url = std::move(url);
  r.headers = std::move(headers);
  r.options = std::move(options);
  return send(std::move(r), std::move(on_complete));
}

HttpRequest HttpRequest::post_json(std::string url, std::string json, CompletionFn on_complete, Headers headers,
                                   HttpOptions options) {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.body = std::move(json);
  r.headers = std::move(headers);
  // A Content-Type given by the caller, in any letter case, wins over the default.
  if (!find_header(r.headers, "Content-Type")) r.headers.push_back({"Content-Type", "application/json"});
  r.options = std::move(options);
  return send(std::move(r), std::move(on_complete));
}

void poll_all() {
  auto& reg = detail::registry();
  if (reg.ready.empty()) return;
  std::vector<std::shared_ptr<Transfer>> batch;
  // The queue is swapped out first: transfers that callbacks start or refuse join the new one and
  // wait for the next call. The batch also keeps its transfers alive if a callback drops their
  // handles.
  batch.swap(reg.ready);
  for (auto& t : batch) t->in_ready = false;
  for (auto& t : batch) detail::deliver(t);
}

void shutdown() {
  auto& reg = detail::registry();
  // The loop walks a local map, because releasing callbacks can destroy handles captured in them,
  // and their cancel() erases from the registry's map.
  auto live = std::move(reg.live);
  reg.live.clear();
  for (auto& [id, t] : live) {
    t->cancelled.store(true);
    t->callbacks.reset();
    sv_fetch_abort(id);
    if (t->file) {
      std::fclose(t->file);
      t->file = nullptr;
    }
    std::error_code ec;
    // Only downloads, recognised by direct_end, lose their partial file; the file is closed above
    // before it is removed.
    if (!t->request.save_to.empty() && t->direct_end) fs::remove(t->request.save_to, ec);
  }
  reg.ready.clear();
}

// ---- FileDownload: into "<path>.part", renamed once complete ----

namespace detail {
struct Download {
  std::shared_ptr<Transfer> transfer;
  fs::path path, part;
  bool done = false;
};
}  // namespace detail

FileDownload::FileDownload(std::shared_ptr<detail::Download> download) : download_(std::move(download)) {}

FileDownload FileDownload::start(std::string url, fs::path path, DownloadProgressFn on_progress,
                                 DownloadCompletionFn on_complete, DownloadOptions options) {
  auto d = std::make_shared<detail::Download>();
  d->path = path;
  d->part = path;
  // += adds to the file name without a separator: "a.zip" becomes "a.zip.part", in the same folder
  // as the final file.
  d->part += ".part";
  std::error_code ec;
  // With the file already there nothing is fetched, and on_complete runs inside start(), before
  // the caller has the handle.
  if (!options.replace_existing && fs::exists(path, ec)) {
    d->done = true;
    DownloadInfo info;
    info.skipped = true;
    if (on_complete) on_complete(info);
    return FileDownload(d);
  }
  Request r;
  r.url = std::move(url);
  r.headers = std::move(options.headers);
  r.options = std::move(options.http);
  r.save_to = d->part;
  auto t = detail::make_transfer(std::move(r), {}, false);
  d->transfer = t;
  t->direct_progress = std::move(on_progress);
  // A strong pointer would form a cycle, download to transfer to direct_end and back, and none of
  // them would be freed.
  std::weak_ptr<detail::Download> weak = d;
  t->direct_end = [weak, on_complete = std::move(on_complete)](Result<Response> outcome) {
    auto d = weak.lock();
    if (!d) return;
    d->done = true;
    std::error_code ec;
    if (!outcome) {
      fs::remove(d->part, ec);
      if (on_complete) on_complete(outcome.error());
      return;
    }
    // finish() has closed the file by now, so the final name only ever appears with the whole
    // content behind it.
    fs::rename(d->part, d->path, ec);
    if (ec) {
      fs::remove(d->part, ec);
      if (on_complete) on_complete(make_error(ErrorKind::io, "cannot rename " + d->part.string() + ": " + ec.message()));
      return;
    }
    DownloadInfo info;
    info.status = outcome->status;
    info.bytes = d->transfer ? d->transfer->received : 0;
    if (on_complete) on_complete(info);
  };
  // Unlike submit(), a refusal here calls on_complete at once, inside start(); the transfer never
  // enters the registry.
  if (auto refused = detail::check(*t)) {
    auto end = std::move(t->direct_end);
    t->direct_end = nullptr;
    end(std::move(*refused));
  } else {
    detail::start(t);
  }
  return FileDownload(d);
}

FileDownload::~FileDownload() {
  // Silent, as on the desktop: no callback after the destructor begins.
  if (download_ && download_->transfer) download_->transfer->direct_end = nullptr;
  cancel();
}

FileDownload& FileDownload::operator=(FileDownload&& other) noexcept {
  if (this != &other) {
    // `old` takes over the current download, and its destructor cancels it without a callback once
    // the new one is in place.
    FileDownload old(std::move(*this));
    download_ = std::move(other.download_);
  }
  return *this;
}

void FileDownload::cancel() {
  // A finished download is left alone, so its file stays.
  if (!download_ || download_->done || !download_->transfer) return;
  auto t = download_->transfer;
  if (t->cancelled.exchange(true)) return;
  sv_fetch_abort(t->id);
  // Unregistered before the file is closed, so no later chunk can be written to it.
  detail::registry().live.erase(t->id);
  if (t->file) {
    std::fclose(t->file);
    t->file = nullptr;
  }
  std::error_code ec;
  fs::remove(download_->part, ec);
  // Set before the callback, which may ask done() and must see the download as over.
  download_->done = true;
  // An explicit cancel() does report, with a cancelled error; the destructor cleared direct_end
  // beforehand and so passes here silently.
  if (auto end = std::move(t->direct_end)) end(detail::cancelled_error(t->what));
}

// The browser cannot block its main thread on a transfer: a wait returns at once and the
// completion comes from the browser's next report.
void FileDownload::wait() {}

// An empty or moved-from handle counts as done.
bool FileDownload::done() const { return !download_ || download_->done; }

}  // namespace sv::net
