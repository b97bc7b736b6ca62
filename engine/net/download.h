// Background download of one URL into a file.
//
// Unlike the HTTP clients in http.h, this one reports ON ITS OWN THREAD: on_progress and
// on_complete run on the download's worker thread, so the owner hands their values over to
// the main thread itself (atomics or a lock) and must not touch scene objects from them.
//
// The bytes go to "<path>.part" in the same folder; only a complete body is fsynced and
// renamed to `path` (replacing an existing file atomically). Any failure, truncation,
// cancel or destruction removes the partial file before the completion is reported or the
// destructor returns, so no partial file is ever left behind. One download per target
// path at a time.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/result.h"
#include "engine/net/net.h"

namespace sv::net {

namespace detail {
struct Download;
}

struct DownloadOptions {
  // Download even when `path` exists (the old file stays until the new one is complete).
  // Without it an existing file completes the download at once with `skipped` set.
  bool replace_existing = false;
  Headers headers;
  HttpOptions http;
};

struct DownloadInfo {
  int status = 0;          // HTTP status of the answer (0 when skipped)
  std::int64_t bytes = 0;  // bytes written to the file
  bool skipped = false;    // the file was already there and replace_existing was off
};

// Both run on the worker thread; `total` is -1 when the server did not announce a length.
using DownloadProgressFn = std::function<void(std::int64_t received, std::int64_t total)>;
using DownloadCompletionFn = std::function<void(Result<DownloadInfo> result)>;

class FileDownload {
 public:
  FileDownload() = default;
  // Starts the worker thread; the completion is called exactly once (unless the handle is
  // destroyed first): DownloadInfo, or an error of kind http_status / network / io /
  // invalid, or cancelled after cancel(). When no thread can be started, the completion
  // runs at once, on the calling thread, with that network error.
  static FileDownload start(std::string url, std::filesystem::path path,
                            DownloadProgressFn on_progress, DownloadCompletionFn on_complete,
                            DownloadOptions options = {});

  // Cancels silently: no callback starts after the destructor begins; it waits for one
  // already running, then for the worker, which removes the partial file. Destroying the
  // handle from inside its own callback is allowed (the worker then finishes detached).
  ~FileDownload();
  FileDownload(FileDownload&& other) noexcept = default;
  FileDownload& operator=(FileDownload&& other) noexcept;
  FileDownload(const FileDownload&) = delete;
  FileDownload& operator=(const FileDownload&) = delete;

  // Asks the worker to stop; it removes the partial file and then reports `cancelled`
  // (unless the download had already ended). Returns at once.
  void cancel();
  // Blocks until the worker has ended and its completion has returned.
  void wait();
  // The worker has ended and its completion has returned.
  bool done() const;

 private:
  explicit FileDownload(std::shared_ptr<detail::Download> download);
  std::shared_ptr<detail::Download> download_;
};

}  // namespace sv::net
