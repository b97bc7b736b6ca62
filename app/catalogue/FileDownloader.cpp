#include "app/catalogue/FileDownloader.h"

#include <algorithm>
#include <filesystem>

#include "engine/assets/data_folder.h"
#include "engine/assets/files.h"
#include "engine/assets/safe_name.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"

namespace fs = std::filesystem;

namespace sv::app {

namespace {

// The node is named after the file; a URL without a usable name still gets a node, and the
// refusal is reported when the component starts.
std::string NodeName(const std::string& url) {
  if (auto name = sv::file_name_from_url(url)) return *name;
  std::string_view raw = url;
  raw = raw.substr(0, std::min(raw.size(), raw.find_first_of("?#")));
  std::size_t slash = raw.rfind('/');
  std::string tail(slash == std::string_view::npos ? raw : raw.substr(slash + 1));
  return tail.empty() ? "FileDownloader" : tail;
}

FileDownloader* Make(sv::Node* where, const std::string& url, bool force, const std::string& subDir,
                     FileDownloader::PercentChangedListener percent, FileDownloader::DownloadFinishedListener done,
                     FileDownloader::ErrorListener error) {
  sv::Scene* scene = where ? &where->scene() : sv::Scene::active();
  if (!scene) {
    const sv::Error e = sv::make_error(sv::ErrorKind::invalid, "FileDownloader.Download: no active scene for " + url);
    sv::log_error(e.message);
    if (error) error(e);
    return nullptr;
  }
  sv::Node& node = scene->create_node(NodeName(url), where);
  FileDownloader& d = node.add_component<FileDownloader>();
  d.url = url;
  d.force = force;
  d.subDir = subDir;
  d.mPercentChangeListener = std::move(percent);
  d.mDownloadFinishedListener = std::move(done);
  d.mErrorListener = std::move(error);
  return &d;
}

}  // namespace

FileDownloader* FileDownloader::Download(const std::string& url, bool force, PercentChangedListener p,
                                         DownloadFinishedListener d, ErrorListener e) {
  return Make(nullptr, url, force, {}, std::move(p), std::move(d), std::move(e));
}

FileDownloader* FileDownloader::Download(const std::string& url, bool force, const std::string& subDir,
                                         PercentChangedListener p, DownloadFinishedListener d, ErrorListener e) {
  return Make(nullptr, url, force, subDir, std::move(p), std::move(d), std::move(e));
}

FileDownloader* FileDownloader::Download(sv::Node& where, const std::string& url, bool force,
                                         PercentChangedListener p, DownloadFinishedListener d, ErrorListener e) {
  return Make(&where, url, force, {}, std::move(p), std::move(d), std::move(e));
}

FileDownloader* FileDownloader::Download(sv::Node& where, const std::string& url, bool force,
                                         const std::string& subDir, PercentChangedListener p,
                                         DownloadFinishedListener d, ErrorListener e) {
  return Make(&where, url, force, subDir, std::move(p), std::move(d), std::move(e));
}

void FileDownloader::start() {
  // Every name is checked before anything on disk is created or removed.
  auto name = sv::file_name_from_url(url);
  if (!name) return Error(name.error());
  // "files/" or "a//b" stay inside the data folder; only what would leave it is refused.
  auto sub = sv::normalise_relative_path(subDir, "download folder");
  if (!sub) return Error(sub.error());

  auto root = sv::ensure_data_folder();
  if (!root) return Error(root.error());
  fs::path folder = *root;
  if (!sub->empty()) {
    folder /= *sub;
    if (auto ok = sv::ensure_directory(folder); !ok) return Error(ok.error());
  }
  const fs::path target = folder / *name;

  std::error_code ec;
  const fs::file_status st = fs::symlink_status(target, ec);
  if (fs::exists(st) && !fs::is_regular_file(st))
    return Error(sv::make_error(sv::ErrorKind::io, "download target " + target.string() + " exists and is not a file"));
  saveTo = target.string();
  if (fs::exists(st)) {
    if (!force) return Finished();
    if (!fs::remove(target, ec) && ec)
      return Error(sv::make_error(sv::ErrorKind::io, "cannot remove " + saveTo + ": " + ec.message()));
  }
  startDownload = true;
}

void FileDownloader::fixed_update() {
  if (startDownload) {
    startDownload = false;
    // Both reports run on the download thread: they only publish values.
    client = sv::net::FileDownload::start(
        url, saveTo,
        [this](std::int64_t received, std::int64_t total) {
          // No length announced (a chunked answer): no percentage until the end.
          if (total <= 0) return;
          const std::int64_t p = std::clamp<std::int64_t>(received * 100 / total, 0, 100);
          fullReported_ = p == 100;
          percent.store(static_cast<int>(p), std::memory_order_relaxed);
          hasPercent.store(true, std::memory_order_release);
        },
        [this](sv::Result<sv::net::DownloadInfo> result) {
          if (result) {
            // A complete file is 100 %, said once, also when no length was known.
            if (!fullReported_) {
              percent.store(100, std::memory_order_relaxed);
              hasPercent.store(true, std::memory_order_release);
            }
            hasFinished.store(true, std::memory_order_release);
          } else {
            exc = result.error();
            hasError.store(true, std::memory_order_release);
          }
        },
        // The old file was removed above; this only lets the client replace a file that
        // appeared meanwhile.
        sv::net::DownloadOptions{.replace_existing = true, .headers = {}, .http = {}});
  }
  if (hasPercent.exchange(false, std::memory_order_acquire)) {
    const int p = percent.load(std::memory_order_relaxed);
    sv::Ref<FileDownloader> self(this);
    if (mPercentChangeListener) mPercentChangeListener(p);
    if (!self) return;  // the listener ended this download
  }
  if (hasError.exchange(false, std::memory_order_acquire)) return Error(exc);
  if (hasFinished.exchange(false, std::memory_order_acquire)) return Finished();
}

void FileDownloader::Finished() {
  finished = true;
  sv::Ref<sv::Node> n(&node());
  if (mDownloadFinishedListener) mDownloadFinishedListener();
  if (n) sv::destroy_immediate(*n);
}

void FileDownloader::Error(const sv::Error& e) {
  finished = false;
  const sv::Error copy = e;  // `e` may be `exc`, which goes with this component
  sv::Ref<sv::Node> n(&node());
  if (mErrorListener) mErrorListener(copy);
  if (n) sv::destroy_immediate(*n);
}

void FileDownloader::on_destroy() {
  client = {};  // no report after this; the client removes its partial file
  DeleteFileIfNeeded();
}

void FileDownloader::DeleteFileIfNeeded() {
  if (finished || saveTo.empty()) return;
  std::error_code ec;
  fs::remove(saveTo, ec);
}

void FileDownloader::reflect(sv::TypeBuilder<FileDownloader>&) {
}

}  // namespace sv::app
