/*
 * Starts threads and turns a std::system_error into an io Error, with a counter that makes
 * upcoming starts fail on request.
 */
#include "engine/core/thread.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace sv {
namespace {
std::atomic<int> g_failures{0};
}  // namespace

namespace detail {

bool thread_start_refused() {
  // A failed exchange reloads left, so concurrent callers each take a different failure and the
  // count never drops below zero.
  for (int left = g_failures.load(); left > 0;)
    if (g_failures.compare_exchange_weak(left, left - 1)) return true;
  return false;
}

Error thread_start_error(const char* why) {
  return make_error(ErrorKind::io, std::string("cannot start a thread: ") + (why ? why : std::strerror(EAGAIN)));
}

bool threads_available() {
  // The static local runs the trial once, even when several threads ask first together.
  static const bool available = [] {
    try {
      std::thread([] {}).join();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }();
  return available;
}

}  // namespace detail

Result<std::thread> start_thread(std::function<void()> body) {
  if (detail::thread_start_refused()) return detail::thread_start_error(nullptr);
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error& e) {
    return detail::thread_start_error(e.what());
  }
}

void fail_next_thread_starts(int count) { g_failures.store(count); }

}  // namespace sv
