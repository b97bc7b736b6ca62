// Prints the start screen as a terminal shows it: every status text when it changes, the
// log lines as they come, and a progress bar while a model downloads.
#pragma once
#include <string>

#include "engine/core/log.h"

namespace sv {

class Scene;

class StatusPrinter {
 public:
  // quiet: tracks the status without printing anything.
  explicit StatusPrinter(bool print = true);
  ~StatusPrinter();
  StatusPrinter(const StatusPrinter&) = delete;
  StatusPrinter& operator=(const StatusPrinter&) = delete;

  // After each frame: prints a changed status text and the download progress.
  void poll(Scene& scene);
  // Ends a progress bar line, if one is drawn.
  void finish();
  const std::string& status() const { return status_; }
  // Why the start screen stopped in an end state, where it knows (empty otherwise).
  const std::string& end_reason() const { return end_reason_; }
  bool in_end_state() const;

 private:
  void end_bar();
  void check_status();
  Scene* scene_ = nullptr;
  bool print_;
  std::string status_;
  std::string end_reason_;
  bool bar_ = false;
  int bar_percent_ = -1;
  LogSink previous_;
};

}  // namespace sv
