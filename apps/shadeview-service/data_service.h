// The data service: the files of one folder (the v7/ layout) over HTTPS. The `shadeview
// demo` embeds one; shadeview-service runs one alone.
//
// Connections are event-driven: one event loop a core, each accepting from the shared
// listening socket and owning its connections from the handshake to the close, reading,
// serving and writing without ever waiting on one of them. An idle keep-alive connection,
// or a client that reads its answer slowly, costs a watched socket and no thread, so
// however many clients keep theirs open, a new one is answered at once.
//
//   GET <base>v7/                              -> v7/index.json, {"version": N}
//   GET <base>v7/data/<directory>/Android/...  -> the manifest "Android" and the bundles
//
// Only the v7 tree of the root is public. Files are read at every request, so writing a
// file into the root publishes it at once (publish_file writes through a rename, so a
// download in flight keeps the old bytes).
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "apps/shadeview-service/local_ca.h"
#include "engine/core/result.h"

namespace sv::service {

struct Options {
  std::filesystem::path root;     // the served folder; must exist
  std::string host = "127.0.0.1";
  int port = 0;                   // 0: an ephemeral port, see DataService::port()
  std::filesystem::path tls_dir;  // empty: default_tls_dir()
  int threads = 0;                // event loops; 0: one a core
  bool log_requests = false;      // one log line per request: method, path, status, bytes
  int keep_alive_seconds = 5;     // how long an idle connection stays open for the next request
  int keep_alive_max_requests = 1000;  // requests on one connection before it is closed
  // From a request's first byte (or the TLS handshake's) to the end of its headers: a client
  // trickling its request is cut off then, however often a byte arrives.
  int read_timeout_seconds = 5;
  int write_timeout_seconds = 5;  // longest wait for the client to take more of an answer
  // The slowest pace a whole answer may keep once its grace time is over: a client reading a
  // trickle would otherwise hold its connection (and the file) for hours. A slow reader never
  // holds a worker: while it cannot take more, its connection waits in the event loop.
  double min_answer_bytes_per_second = 4096;
  double answer_grace_seconds = 10;
  size_t max_request_bytes = 8192;  // request line and headers
  int max_connections = 0;        // open at once (more are closed at accept); 0: from the fd limit
  // The web app's files (index.html and the hashed names beside it), served at "/" beside
  // the data, isolated for threads; empty: none.
  std::filesystem::path site;
};

// The headers of a file of the web app: cross-origin isolation (the page's threads share
// memory only then) on everything, a year's cache for names carrying their content hash
// ("shadeview.1a2b3c4d5e6f.wasm"), revalidation for the rest (index.html, sw.js).
std::string site_headers(std::string_view name);

class DataService {
 public:
  explicit DataService(Options options);
  ~DataService();  // stops
  DataService(const DataService&) = delete;
  DataService& operator=(const DataService&) = delete;

  // Makes or reuses the local CA, binds and starts serving. Errors: not_found (no root),
  // io / invalid (TLS files), network (cannot bind), invalid (already running).
  Result<void> start();
  // Stops at once: closes the listening socket and every open connection (a download in
  // flight ends early), then joins the threads. Idempotent; start() may follow.
  void stop();
  bool running() const;

  int port() const;              // the bound port once started, else 0
  std::string base_url() const;  // "https://127.0.0.1:<port>/"; append "v7/" for the version query
  std::string ca_file() const;   // the CA certificate clients must trust (PEM); known before start()
  const TlsFiles& tls_files() const;  // the files of the TLS folder in use
  const std::filesystem::path& root() const;

  // publish_file below this service's root.
  Result<void> publish(std::string_view relative_path, std::string_view bytes) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes `bytes` to root/relative_path (folders made as needed) through a temporary file,
// synced to disk before it is renamed into place (and the folder synced after), so a crash
// leaves the old file or the new one, never a torn one. Names that could leave the root are
// refused (refused_name).
Result<void> publish_file(const std::filesystem::path& root, std::string_view relative_path,
                          std::string_view bytes);

// The request path (percent-decoded, starting with "/") as a path relative to the root;
// a trailing "/" is kept and asks for the folder's index.json. Refused (refused_name):
// "." or ".." segments, empty segments ("//", an absolute path after the first slash),
// backslashes, control characters and any "%" left after decoding (double encoding).
// Hidden names (a segment starting with ".") read as not_found.
Result<std::string> relative_request_path(std::string_view path);

// Content type by name: .json and the manifest ("<folder>/Android/Android") are JSON,
// .glb is model/gltf-binary, a few picture and text types, anything else octet-stream.
std::string content_type_for(std::string_view relative_path);

}  // namespace sv::service
