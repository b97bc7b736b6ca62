// The platform interfaces in one include: screen size, input, camera permission, the share
// sheet, screens by build index, screen capture.
#pragma once
#include "engine/platform/capture.h"
#include "engine/platform/input.h"
#include "engine/platform/permission.h"
#include "engine/platform/screen.h"
#include "engine/platform/screens.h"
#include "engine/platform/share.h"

namespace sv {

// The platform has no component types of its own yet; kept so every module has one entry
// point to call at start-up. Idempotent.
void register_platform_types();

}  // namespace sv
