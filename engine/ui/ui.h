// The interface toolkit in one include. Types live in sv::ui; register_ui_types() adds
// them to the registry under their authored names ("RectTransform", "Canvas", "Slider", ...).
#pragma once
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll.h"
#include "engine/ui/widgets.h"

namespace sv {

// Idempotent.
void register_ui_types();

}  // namespace sv
