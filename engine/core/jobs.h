// The engine's one set of worker threads, for work beside the main thread: a large model's
// meshes built side by side, a download's bytes hashed and written while they arrive.
//
//   sv::jobs::post([=] { ... });                     // runs on a worker (or here, see below)
//   sv::jobs::for_each(n, helpers, [&](std::size_t i) { ... });  // returns when all n ran
//   sv::jobs::Serial queue;  queue.post(...);         // one at a time, in order
//
// Work must not throw. Workers start as work first needs them, up to the cores less one, and sleep on a
// condition variable when there is none (no spinning). They are joined by shutdown() and
// at exit, after the work already posted. When no thread can be started
// (a browser page without threads, a system out of them) work runs on the posting thread,
// so callers need no second path.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace sv::jobs {

void post(std::function<void()> work);

// body(i) for every i < n: on the calling thread and on up to `helpers` workers, each
// taking the next i; returns once all have run. A helper that wakes after the work is gone
// finds nothing to do and is not waited for.
void for_each(std::size_t n, std::size_t helpers, const std::function<void(std::size_t)>& body);

// How many workers there may be (0 without threads).
std::size_t capacity();

// Runs what is queued, stops the workers and joins them; later work starts them again.
void shutdown();

// Work posted here runs one piece at a time, in the order posted, on the workers; pieces
// of different queues run side by side. The queue must outlive its work: drain() waits
// for it (the destructor drains).
class Serial {
 public:
  Serial() = default;
  ~Serial() { drain(); }
  Serial(const Serial&) = delete;
  Serial& operator=(const Serial&) = delete;

  void post(std::function<void()> work);
  void drain();

 private:
  void run();

  std::mutex lock_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
};

}  // namespace sv::jobs
