// Starting a thread without an exception: when the system has no thread left to give
// (std::thread throws std::system_error), the caller gets an error it can report through
// its own failure path, instead of an exception leaving the frame.
//
//   auto worker = sv::start_thread([=] { ... });
//   if (!worker) return report(worker.error());   // ErrorKind::io, "cannot start a thread: ..."
//   thread_ = std::move(*worker);
#pragma once
#include <functional>
#include <future>
#include <system_error>
#include <thread>
#include <type_traits>

#include "engine/core/result.h"

namespace sv {

Result<std::thread> start_thread(std::function<void()> body);

// std::async(std::launch::async, work) without the exception. Unlike a detached thread,
// the thread is joined once its future has been waited on (or when the last future is
// dropped), so nothing is still unwinding when the process exits after the wait, which the
// leak checker of a sanitised build cannot stop safely.
template <class F>
Result<std::future<std::invoke_result_t<F&>>> start_async(F work);

// For tests: the next `count` start_thread / start_async calls fail as if the system were
// out of threads; work posted to the engine's workers (jobs.h) meanwhile runs on its
// caller, as when no worker can be had.
void fail_next_thread_starts(int count);

namespace detail {
bool thread_start_refused();  // takes one of the failures fail_next_thread_starts asked for
// Whether this process can start threads at all, found once by starting one. A system
// without them (a browser page that is not cross-origin isolated) would leave std::async
// waiting for ever on a thread that never comes, rather than throwing.
bool threads_available();
Error thread_start_error(const char* why);
}  // namespace detail

template <class F>
Result<std::future<std::invoke_result_t<F&>>> start_async(F work) {
  if (detail::thread_start_refused()) return detail::thread_start_error(nullptr);
  if (!detail::threads_available()) return detail::thread_start_error("this system has no threads");
  try {
    return std::async(std::launch::async, std::move(work));
  } catch (const std::system_error& e) {
    return detail::thread_start_error(e.what());
  }
}

}  // namespace sv
