// The engine's log. Lines go to stderr by default; a sink can capture them (tests, the
// script runner's `log` command). Main-thread use only, except log_line which is locked.
#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace sv {

enum class LogLevel { info, warning, error };

using LogSink = std::function<void(LogLevel, std::string_view)>;

// Replaces the sink; returns the previous one. An empty sink restores stderr output.
LogSink set_log_sink(LogSink sink);
void log_line(LogLevel level, std::string_view text);
inline void log_info(std::string_view text) { log_line(LogLevel::info, text); }
inline void log_warning(std::string_view text) { log_line(LogLevel::warning, text); }
inline void log_error(std::string_view text) { log_line(LogLevel::error, text); }

// Captures every line while alive (and still forwards nothing to stderr).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  const std::string& text() const { return text_; }  // lines joined with '\n'
  bool contains(std::string_view s) const { return text_.find(s) != std::string::npos; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
  LogSink previous_;
};

}  // namespace sv
