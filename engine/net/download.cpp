// FileDownload: a thread per download with its own multi handle, so that cancel() can wake
// it at once (curl_multi_wakeup) instead of waiting for curl's next progress tick.
#include "engine/net/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/core/thread.h"
#include "engine/net/transfer_setup.h"

namespace sv::net {

namespace fs = std::filesystem;

namespace detail {

struct Download {
  std::string url;
  fs::path path;
  fs::path part;
  DownloadOptions options;
  std::string ca;
  EffectiveLimits limits;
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
  bool too_large = false;
  ResponseHead head;
  IdleWatch idle;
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

namespace {

// The registry that shutdown() uses to reach every live download.
class DownloadRegistry {
 public:
  void add(const std::shared_ptr<Download>& d) {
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
  std::vector<std::shared_ptr<Download>> live() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Download>> out;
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
  std::vector<std::weak_ptr<Download>> live_;
  int running_ = 0;
};

// Leaked on purpose, like the hub: handles held by other static objects may outlive this
// file's statics.
std::atomic<DownloadRegistry*> g_registry{nullptr};

DownloadRegistry& registry() {
  static DownloadRegistry* r = [] {
    auto* made = new DownloadRegistry;
    g_registry.store(made);
    return made;
  }();
  return *r;
}


std::string errno_text(const std::string& what, const fs::path& p) {
  return what + " " + p.string() + ": " + std::strerror(errno);
}

size_t on_download_write(char* data, size_t size, size_t count, void* user) {
  auto& d = *static_cast<Download*>(user);
  const size_t n = size * count;
  if (d.cancel.load()) return 0;
  if (response_code(d.easy) >= 400) return 0;
  if (exceeds_bound(d.limits, d.easy, d.received, n)) {
    d.too_large = true;
    return 0;
  }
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

// The easy handle's options for a GET into the part file, its headers in `header_list`.
CURLcode set_up_transfer(Download& d, curl_slist*& header_list) {
  CURL* e = d.easy;
  CURLcode c = configure(e, d.url, d.limits, d.ca, d.errbuf, d.idle);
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
  return c;
}

// Drives the transfer until it completes or is cancelled; true when it completed (or could
// not start), with curl's result in `code`.
bool run_transfer(Download& d, CURLcode& code) {
  bool done = false;
  if (code == CURLE_OK && curl_multi_add_handle(d.multi, d.easy) == CURLM_OK) {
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
    curl_multi_remove_handle(d.multi, d.easy);
  } else {
    done = true;
    if (code == CURLE_OK) code = CURLE_OUT_OF_MEMORY;
  }
  return done;
}

// What the transfer came to, the first reason it failed first.
Result<DownloadInfo> transfer_outcome(Download& d, bool done, CURLcode code) {
  const long status = response_code(d.easy);
  const std::int64_t total = content_length(d.easy);
  if (d.cancel.load() || !done) return cancelled_error(d.what);
  if (status >= 400) return http_status_error(d.what, status, d.head);
  if (d.too_large || code == CURLE_FILESIZE_EXCEEDED) return too_large_error(d.what, d.limits.max_body_bytes);
  if (d.idle.expired) return idle_error(d.what, d.idle.limit_seconds);
  if (!d.write_error.empty()) return make_error(ErrorKind::io, d.what + ": " + d.write_error);
  if (code != CURLE_OK) return curl_error(d.what, code, d.errbuf, &d.head);
  if (total >= 0 && d.received != total) return truncated_error(d.what, d.received, total);
  return DownloadInfo{static_cast<int>(status), d.received, false};
}

// Runs the transfer into the open part file; the file's fate is decided by the caller.
Result<DownloadInfo> transfer_into_part(Download& d) {
  d.easy = curl_easy_init();
  if (!d.easy || !d.multi) return make_error(ErrorKind::network, d.what + ": curl init failed");
  curl_slist* header_list = nullptr;
  CURLcode code = set_up_transfer(d, header_list);
  const bool done = run_transfer(d, code);
  Result<DownloadInfo> out = transfer_outcome(d, done, code);
  curl_easy_cleanup(d.easy);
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
  registry().thread_ended();
}

}  // namespace
}  // namespace detail

using detail::Download;
using detail::registry;
using detail::run_download;

FileDownload::FileDownload(std::shared_ptr<detail::Download> download) : download_(std::move(download)) {}

FileDownload FileDownload::start(std::string url, std::filesystem::path path,
                                 DownloadProgressFn on_progress, DownloadCompletionFn on_complete,
                                 DownloadOptions options) {
  detail::global_init();
  auto d = std::make_shared<Download>();
  d->what = "GET " + url + " -> " + path.string();
  d->url = std::move(url);
  d->path = std::move(path);
  d->part = d->path;
  d->part += ".part";
  d->ca = detail::effective_ca(options.http.ca_bundle);
  d->limits = detail::effective_limits(options.http, true);
  d->options = std::move(options);
  d->on_progress = std::move(on_progress);
  d->on_complete = std::move(on_complete);
  d->multi = curl_multi_init();
  registry().add(d);
  {
    std::lock_guard lock(d->join_mutex);
    auto worker = start_thread([d] { run_download(d); });
    if (worker) {
      d->thread = std::move(*worker);
    } else {
      // No worker to report from: the completion runs here, at once, with the reason.
      registry().thread_ended();  // or shutdown() would wait for it forever
      if (d->on_complete) d->on_complete(make_error(ErrorKind::network, d->what + ": " + worker.error().message));
      d->finished.store(true);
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

namespace detail {

void shutdown_downloads() {
  DownloadRegistry* r = g_registry.load();
  if (!r) return;
  const auto live = r->live();
  for (auto& d : live) {
    d->silent.store(true);
    d->cancel.store(true);
    d->wake();
  }
  for (auto& d : live) d->join(false);
  r->wait_idle();  // also the workers whose handle let them go detached
}

}  // namespace detail
}  // namespace sv::net
