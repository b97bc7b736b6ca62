/*
 * Keeps one replaceable callback in a function-local static, built on first use, and forwards
 * capture requests to it, or returns not_found while it is empty.
 */
#include "engine/platform/capture.h"

namespace sv {
namespace {
ScreenCaptureHook& hook() {
  static ScreenCaptureHook h;
  return h;
}
}  // namespace

void set_screen_capture_hook(ScreenCaptureHook h) { hook() = std::move(h); }
bool has_screen_capture() { return bool(hook()); }

Result<Image> capture_screen() {
  if (!hook()) return make_error(ErrorKind::not_found, "capture_screen: no drawing backend is attached");
  return hook()();
}

}  // namespace sv
