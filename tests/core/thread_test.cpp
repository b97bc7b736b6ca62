#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/core/thread.h"

namespace {

std::atomic<bool> g_thread_gone{false};

// Runs when a worker thread exits, slowly, so that a worker still unwinding after its
// result was handed over is caught.
struct SlowExit {
  ~SlowExit() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    g_thread_gone = true;
  }
};

TEST(StartAsync, TheWorkersThreadHasEndedOnceItsResultHasBeenWaitedFor) {
  g_thread_gone = false;
  auto started = sv::start_async([] {
    static thread_local SlowExit slow;
    (void)slow;
    return 42;
  });
  ASSERT_TRUE(started.ok());
  std::future<int> f = std::move(*started);
  f.wait();
  EXPECT_TRUE(g_thread_gone) << "the worker was still running after its result was waited for";
  EXPECT_EQ(f.get(), 42);
}

TEST(StartAsync, NoThreadToStartIsAnErrorNotAnException) {
  sv::fail_next_thread_starts(1);
  auto started = sv::start_async([] { return 1; });
  ASSERT_FALSE(started.ok());
  EXPECT_NE(started.error().message.find("cannot start a thread"), std::string::npos);
  // Only the one asked for fails.
  auto next = sv::start_async([] { return 2; });
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next->get(), 2);
}

}  // namespace
