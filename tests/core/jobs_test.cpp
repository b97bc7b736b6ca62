// The engine's worker threads: every piece of a for_each runs once, a serial queue keeps
// its order, workers sleep when idle (no CPU spent waiting) and are joined by shutdown(),
// and without threads the work runs on its caller.
#include "engine/core/jobs.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/thread.h"

namespace {

int threads_in_process() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

TEST(Jobs, ForEachRunsEveryPieceOnceOnSeveralThreads) {
  if (sv::jobs::capacity() < 2) GTEST_SKIP() << "fewer than two workers here";
  constexpr std::size_t kPieces = 2000;
  std::vector<std::atomic<int>> runs(kPieces);
  std::mutex lock;
  std::set<std::thread::id> threads;
  sv::jobs::for_each(kPieces, 3, [&](std::size_t i) {
    runs[i].fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(20));
    std::lock_guard hold(lock);
    threads.insert(std::this_thread::get_id());
  });
  for (std::size_t i = 0; i < kPieces; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
  EXPECT_GT(threads.size(), 1u);
  EXPECT_LE(threads.size(), 4u);  // the caller and three helpers
}

TEST(Jobs, SerialRunsItsWorkInOrderOnePieceAtATime) {
  std::vector<int> order;
  std::atomic<int> inside{0};
  bool overlapped = false;
  {
    sv::jobs::Serial queue;
    for (int i = 0; i < 200; ++i)
      queue.post([&, i] {
        if (inside.fetch_add(1) != 0) overlapped = true;
        order.push_back(i);
        inside.fetch_sub(1);
      });
  }  // drained here
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  EXPECT_FALSE(overlapped);
}

// The mesh builder's old helpers spun on a yield loop and were never freed; these sleep,
// and shutdown() gives their threads back.
TEST(Jobs, IdleWorkersSpendNoCpuAndShutdownJoinsThem) {
  if (sv::jobs::capacity() < 2) GTEST_SKIP() << "fewer than two workers here";
  sv::jobs::shutdown();
  const int before = threads_in_process();
  sv::jobs::for_each(64, 4, [](std::size_t) { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
  EXPECT_GT(threads_in_process(), before);
  const double cpu = cpu_seconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LT(cpu_seconds() - cpu, 0.01) << "idle workers used CPU";
  sv::jobs::shutdown();
  EXPECT_EQ(threads_in_process(), before);
  // And they come back for the next work.
  std::atomic<int> ran{0};
  sv::jobs::for_each(8, 2, [&](std::size_t) { ran.fetch_add(1); });
  EXPECT_EQ(ran.load(), 8);
}

TEST(Jobs, WithoutThreadsTheWorkRunsOnItsCaller) {
  sv::jobs::shutdown();
  sv::fail_next_thread_starts(1000);
  const auto caller = std::this_thread::get_id();
  std::thread::id ran_on;
  sv::jobs::post([&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, caller);
  std::set<std::thread::id> threads;
  sv::jobs::for_each(16, 4, [&](std::size_t) { threads.insert(std::this_thread::get_id()); });
  EXPECT_EQ(threads, std::set<std::thread::id>{caller});
  sv::fail_next_thread_starts(0);
  sv::jobs::shutdown();  // so that later work may start workers again
}

}  // namespace
