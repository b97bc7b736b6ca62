/*
 * Shows start-up progress on stdout: status texts as they change, log lines, and a download bar
 * redrawn in place. Calls to poll and incoming log lines both go through check_status, and an open
 * bar is ended before other output.
 */
#include "apps/shadeview/status.h"

#include <cstdio>

#include "app/catalogue/Sync.h"
#include "engine/assets/bundle_manager.h"
#include "engine/core/scene.h"
#include "engine/ui/graphic.h"

namespace sv {
namespace {
BundleManager::DownloadProgress download_progress() { return BundleManager::instance().download_progress(); }
}  // namespace

// Without printing the log sink stays untouched, but poll still tracks the status, so in_end_state
// works either way.
StatusPrinter::StatusPrinter(bool print) : print_(print) {
  if (!print_) return;
  previous_ = set_log_sink([this](LogLevel level, std::string_view line) {
    // A status text set before this line was logged prints first, as it happened.
    check_status();
    end_bar();
    const char* prefix = level == LogLevel::error ? "error: " : level == LogLevel::warning ? "warning: " : "";
    std::printf("  %s%.*s\n", prefix, static_cast<int>(line.size()), line.data());
    std::fflush(stdout);
  });
}

StatusPrinter::~StatusPrinter() {
  finish();
  if (print_) set_log_sink(std::move(previous_));
}

void StatusPrinter::end_bar() {
  if (!bar_) return;
  std::printf("\n");
  bar_ = false;
  // No real percentage equals -1, so the next download draws its bar at once.
  bar_percent_ = -1;
}

void StatusPrinter::finish() {
  end_bar();
  std::fflush(stdout);
}

// Compares whole texts, line break and blank included; if the wording set elsewhere changes,
// run_start_screen no longer stops here and runs on to its deadline.
bool StatusPrinter::in_end_state() const {
  return status_ == "Database not found!\n Restart the application" ||
         status_ == "Error while downloading! Try again later!";
}

void StatusPrinter::poll(Scene& scene) {
  // Kept for the log sink, which gets no scene of its own.
  scene_ = &scene;
  check_status();
  if (!print_) return;
  auto progress = download_progress();
  if (progress.active && progress.total > 0) {
    int percent = static_cast<int>(100.0 * static_cast<double>(progress.received) / static_cast<double>(progress.total));
    if (percent != bar_percent_) {
      constexpr int kWidth = 40;
      // At 150 of 400 received, percent is 37 and filled is 37 * 40 / 100 = 14, leaving 26 dots.
      int filled = percent * kWidth / 100;
      std::printf("\r  [%s%s] %3d%% %s", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                  std::string(static_cast<std::size_t>(kWidth - filled), '.').c_str(), percent, progress.name.c_str());
      std::fflush(stdout);
      bar_ = true;
      bar_percent_ = percent;
    }
  } else {
    end_bar();
  }
}

void StatusPrinter::check_status() {
  if (!scene_) return;
  app::Sync* sync = scene_->find_object_of_type<app::Sync>();
  if (sync) end_reason_ = sync->endReason;
  if (sync && sync->infoText) {
    const std::string& text = sync->infoText->text;
    if (text != status_) {
      status_ = text;
      if (print_) {
        end_bar();
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
      }
    }
  }
}

}  // namespace sv
