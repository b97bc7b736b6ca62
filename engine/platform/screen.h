// The screen: its size in pixels. Screen coordinates everywhere in the engine (input, the
// interface's rectangles, capture) are pixels with the origin at the bottom-left corner
// and Y pointing up. A window backend converts its own top-left coordinates on the way in.
#pragma once
#include "engine/core/math.h"

namespace sv {

int screen_width();
int screen_height();
Vec2 screen_size();
// The window (or a test, or the script runner) sets the size; sizes below 1 become 1.
void set_screen_size(int width, int height);

}  // namespace sv
