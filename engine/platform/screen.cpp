/*
 * Holds the screen size, 1280 x 720 until set, with each side kept at 1 or more so that dividing
 * by it stays defined.
 */
#include "engine/platform/screen.h"

#include <algorithm>

namespace sv {
namespace {
int g_width = 1280;
int g_height = 720;
}  // namespace

int screen_width() { return g_width; }
int screen_height() { return g_height; }
Vec2 screen_size() { return {static_cast<float>(g_width), static_cast<float>(g_height)}; }

void set_screen_size(int width, int height) {
  g_width = std::max(width, 1);
  g_height = std::max(height, 1);
}

}  // namespace sv
