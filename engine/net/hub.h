// The network thread behind HttpStream / HttpRequest, private to engine/net.
//
// One thread drives a curl multi handle; the transfers' reports go into a locked hand-over
// (per transfer: pending data, latest progress, outcome) and a ready list that poll_all()
// drains on the caller's thread.
#pragma once
#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/http.h"
#include "engine/net/transfer_setup.h"

namespace sv::net::detail {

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
  EffectiveLimits limits;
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
  IdleWatch idle;
  std::string body;
  std::int64_t received = 0;
  bool too_large = false;
  int file = -1;  // the open `save_to` file
  std::string write_error;

  // Guarded by the hub's mutex.
  std::string pending_data;
  bool progress_pending = false;
  std::int64_t progress_received = 0;
  std::int64_t progress_total = -1;
  std::optional<Result<Response>> outcome;
  bool in_ready = false;

  void release_easy();
  ~Transfer();
};

class Hub {
 public:
  static Hub& get();
  // The hub if one was ever made (for shutdown at exit), else null.
  static Hub* existing();

  void submit(std::shared_ptr<Transfer> t);
  void cancel(Transfer& t);
  void poll_all();
  void deliver(const std::shared_ptr<Transfer>& t);
  void shutdown();

  // Network thread: hand-over of what a transfer received.
  void post_bytes(Transfer& t, std::string_view chunk, std::int64_t received, std::int64_t total);
  void post_outcome(Transfer& t, Result<Response> outcome);

 private:
  void mark_ready_locked(Transfer& t);
  static size_t on_write(char* data, size_t size, size_t count, void* user);
  static CURLcode setup(Transfer& t);
  static Result<Response> finish(Transfer& t, CURLcode code);
  void run(CURLM* multi);

  std::mutex mutex_;
  std::mutex shutdown_mutex_;
  std::thread thread_;
  CURLM* multi_ = nullptr;
  CURLSH* share_ = nullptr;  // TLS sessions of the transfers
  bool stopping_ = false;
  std::vector<std::shared_ptr<Transfer>> incoming_;
  std::vector<std::shared_ptr<Transfer>> ready_;
  std::atomic<bool> has_ready_{false};
};

}  // namespace sv::net::detail
