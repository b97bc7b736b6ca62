// Starting a thread without an exception: when the system has no thread left to give
// (std::thread throws std::system_error), the caller gets an error it can report through
// its own failure path, instead of an exception leaving the frame.
//
//   auto worker = sv::start_thread([=] { ... });
//   if (!worker) return report(worker.error());   // ErrorKind::io, "cannot start a thread: ..."
//   thread_ = std::move(*worker);
#pragma once
#include <functional>
#include <thread>

#include "engine/core/result.h"

namespace sv {

Result<std::thread> start_thread(std::function<void()> body);

// For tests: the next `count` start_thread calls fail as if the system were out of threads.
void fail_next_thread_starts(int count);

}  // namespace sv
