/*
 * Sends each log line to a replaceable sink, or to stderr when none is set; the sink is one
 * mutex-guarded global, which LogCapture swaps out while it lives.
 */
#include "engine/core/log.h"

#include <cstdio>
#include <mutex>

namespace sv {
namespace {
std::mutex g_mutex;
LogSink g_sink;
}  // namespace

LogSink set_log_sink(LogSink sink) {
  std::lock_guard lock(g_mutex);
  LogSink old = std::move(g_sink);
  g_sink = std::move(sink);
  return old;
}

void log_line(LogLevel level, std::string_view text) {
  // The sink is copied under the lock but called outside it, so a sink may itself log without
  // deadlocking.
  LogSink sink;
  {
    std::lock_guard lock(g_mutex);
    sink = g_sink;
  }
  if (sink) {
    sink(level, text);
    return;
  }
  const char* prefix = level == LogLevel::error ? "error: " : level == LogLevel::warning ? "warning: " : "";
  std::fprintf(stderr, "%s%.*s\n", prefix, static_cast<int>(text.size()), text.data());
}

LogCapture::LogCapture() {
  previous_ = set_log_sink([this](LogLevel, std::string_view line) {
    text_.append(line);
    text_.push_back('\n');
  });
}

LogCapture::~LogCapture() { set_log_sink(std::move(previous_)); }

}  // namespace sv
