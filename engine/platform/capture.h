// Screen capture. A drawing backend installs a hook that reads the last drawn frame back
// (call it at the end of a frame, after drawing); without one, capture fails.
#pragma once
#include <functional>

#include "engine/core/result.h"
#include "engine/render/image.h"

namespace sv {

using ScreenCaptureHook = std::function<Result<Image>()>;

void set_screen_capture_hook(ScreenCaptureHook hook);  // empty: remove
bool has_screen_capture();
// The screen's pixels, screen_width() x screen_height() when the backend draws at screen size.
Result<Image> capture_screen();

}  // namespace sv
