#include "engine/core/thread.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace sv {
namespace {
std::atomic<int> g_failures{0};
}  // namespace

Result<std::thread> start_thread(std::function<void()> body) {
  for (int left = g_failures.load(); left > 0;)
    if (g_failures.compare_exchange_weak(left, left - 1))
      return make_error(ErrorKind::io, std::string("cannot start a thread: ") + std::strerror(EAGAIN));
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error& e) {
    return make_error(ErrorKind::io, std::string("cannot start a thread: ") + e.what());
  }
}

void fail_next_thread_starts(int count) { g_failures.store(count); }

}  // namespace sv
