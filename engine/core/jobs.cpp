#include "engine/core/jobs.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "engine/core/thread.h"

namespace sv::jobs {
namespace {

class Pool {
 public:
  // Runs `work` here when there is no worker to give it to.
  void post(std::function<void()> work) {
    // A start refused for a test (fail_next_thread_starts) stands for a worker refused.
    if (detail::thread_start_refused()) return work();
    std::unique_lock hold(lock_);
    if (stopped_ || stopping_ || !worker_for_locked()) {
      hold.unlock();
      work();
      return;
    }
    queue_.push_back(std::move(work));
    hold.unlock();
    wake_.notify_one();
  }

  std::size_t capacity() const { return detail::threads_available() ? limit_ : 0; }

  // Joins the workers once what is queued has run. `final` (at exit): later work runs on
  // its caller; otherwise workers start again as work needs them.
  void stop(bool final) {
    std::vector<std::thread> threads;
    {
      std::lock_guard hold(lock_);
      stopping_ = true;
      threads.swap(threads_);
    }
    wake_.notify_all();
    for (auto& t : threads) t.join();
    std::lock_guard hold(lock_);
    stopping_ = false;
    stopped_ = stopped_ || final;
  }

 private:
  // A worker will take one more piece: an idle one, or a new one while there is room.
  // False when there is none at all.
  bool worker_for_locked() {
    if (idle_ > queue_.size() || threads_.size() >= limit_ || !detail::threads_available()) return !threads_.empty();
    auto t = start_thread([this] { run(); });
    // Refused (the system is out of threads for now): the work goes to the workers there
    // are, or runs here; the next post asks again.
    if (!t) return !threads_.empty();
    threads_.push_back(std::move(*t));
    return true;
  }

  void run() {
    std::unique_lock hold(lock_);
    for (;;) {
      ++idle_;
      wake_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty()) return;  // stopped, and what was posted has run
      std::function<void()> work = std::move(queue_.front());
      queue_.pop_front();
      hold.unlock();
      work();
      hold.lock();
    }
  }

  // The cores less the main thread's, at least two (a download's hash and write run side
  // by side even on one core: they wait on the network).
  const std::size_t limit_ = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 3, 17) - 1;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  bool stopped_ = false;
};

// Never destroyed: work may be posted while statics are torn down. Its workers are joined
// at exit, after the objects made after it are gone.
Pool& pool() {
  static Pool* p = [] {
    auto* made = new Pool;
    std::atexit([] { pool().stop(true); });
    return made;
  }();
  return *p;
}

// One for_each call's state, shared with helpers that may wake after it returned.
struct Batch {
  std::atomic<std::size_t> next{0};
  std::size_t n = 0;
  const std::function<void(std::size_t)>* body = nullptr;
  std::mutex lock;
  std::condition_variable finished;
  std::size_t done = 0;

  void work() {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= n) return;
      (*body)(i);
      std::lock_guard hold(lock);
      if (++done == n) finished.notify_all();
    }
  }
};

}  // namespace

void post(std::function<void()> work) { pool().post(std::move(work)); }

std::size_t capacity() { return pool().capacity(); }

void shutdown() { pool().stop(false); }

void for_each(std::size_t n, std::size_t helpers, const std::function<void(std::size_t)>& body) {
  helpers = std::min({helpers, n > 0 ? n - 1 : 0, capacity()});
  if (helpers == 0) {
    for (std::size_t i = 0; i < n; ++i) body(i);
    return;
  }
  auto batch = std::make_shared<Batch>();
  batch->n = n;
  batch->body = &body;
  for (std::size_t h = 0; h < helpers; ++h) pool().post([batch] { batch->work(); });
  batch->work();
  std::unique_lock hold(batch->lock);
  batch->finished.wait(hold, [&] { return batch->done == n; });
}

void Serial::post(std::function<void()> work) {
  {
    std::lock_guard hold(lock_);
    queue_.push_back(std::move(work));
    if (running_) return;
    running_ = true;
  }
  jobs::post([this] { run(); });
}

void Serial::run() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard hold(lock_);
      if (queue_.empty()) {
        running_ = false;
        idle_.notify_all();
        return;
      }
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

void Serial::drain() {
  std::unique_lock hold(lock_);
  idle_.wait(hold, [&] { return !running_; });
}

}  // namespace sv::jobs
