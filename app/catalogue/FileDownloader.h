// Downloads one file into the data folder (or a folder below it) and reports progress,
// completion or failure through three callbacks; then its node goes away.
//
// The transfer runs on the download client's own thread. Its reports are handed to the
// main thread through the has* flags (value first, flag published with release, read with
// acquire) and delivered in the fixed step. A file already present is not fetched again
// unless `force`; a transfer that does not finish (failure, node destroyed, app quit)
// leaves no file behind. The file name (the URL's last segment) and `subDir` must stay
// inside the data folder: anything else is refused through the error callback before a
// file is touched. Percentages come while the server's answer has a length; one without
// (chunked) reports 100 once the file is complete.
#pragma once
#include <atomic>
#include <functional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/result.h"
#include "engine/net/download.h"

namespace sv::app {

class FileDownloader : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<FileDownloader>& t);
  using PercentChangedListener = std::function<void(int percent)>;
  using DownloadFinishedListener = std::function<void()>;
  using ErrorListener = std::function<void(const sv::Error& e)>;

  // Each returns the new component; a top-level one without an active scene cannot be
  // made: errorListener is then called at once with that reason, and the result is null.
  // Top-level node, into the data folder.
  static FileDownloader* Download(const std::string& url, bool force, PercentChangedListener percentChangedListener,
                                  DownloadFinishedListener downloadFinishedListener, ErrorListener errorListener);
  // Top-level node, into data folder / subDir.
  static FileDownloader* Download(const std::string& url, bool force, const std::string& subDir,
                                  PercentChangedListener percentChangedListener,
                                  DownloadFinishedListener downloadFinishedListener, ErrorListener errorListener);
  // Child of `where`, into the data folder.
  static FileDownloader* Download(sv::Node& where, const std::string& url, bool force,
                                  PercentChangedListener percentChangedListener,
                                  DownloadFinishedListener downloadFinishedListener, ErrorListener errorListener);
  // Child of `where`, into data folder / subDir.
  static FileDownloader* Download(sv::Node& where, const std::string& url, bool force, const std::string& subDir,
                                  PercentChangedListener percentChangedListener,
                                  DownloadFinishedListener downloadFinishedListener, ErrorListener errorListener);

  std::string url;
  std::string subDir;
  std::string saveTo;  // the target path, set when the component starts
  bool force = false;
  bool finished = false;
  bool startDownload = false;
  PercentChangedListener mPercentChangeListener;
  DownloadFinishedListener mDownloadFinishedListener;
  ErrorListener mErrorListener;

  // Hand-over from the download thread.
  std::atomic<bool> hasPercent{false};
  std::atomic<int> percent{0};
  std::atomic<bool> hasError{false};
  sv::Error exc;  // written before hasError is published
  std::atomic<bool> hasFinished{false};

  void start() override;
  void fixed_update() override;
  void on_destroy() override;

  void Finished();
  void Error(const sv::Error& e);
  // Removes the target file unless the download finished.
  void DeleteFileIfNeeded();

 private:
  bool fullReported_ = false;  // 100 was reported; touched only by the download thread's reports
  // Declared last so that it goes first: its destructor waits for a report in progress and
  // lets none start after, so the reports may write the members above.
  sv::net::FileDownload client;
};

}  // namespace sv::app
