/*
 * Reads "#RRGGBB" or "#RRGGBBAA" text into a Color with channels from 0 to 1, and prints a Color
 * with three decimals.
 */
#include "engine/core/color_text.h"

#include <cstdio>

namespace sv {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<Color> parse_html_color(std::string_view text) {
  if (text.size() != 7 && text.size() != 9) return std::nullopt;
  if (text[0] != '#') return std::nullopt;
  // Alpha stays 1 when the text has only six digits.
  float ch[4] = {1, 1, 1, 1};
  // Runs three times for 7 characters and four times for 9. "#ff8000" gives 1, 128/255 (about
  // 0.502), 0 and alpha 1.
  for (std::size_t i = 0; i * 2 + 1 < text.size(); ++i) {
    int hi = hex_digit(text[1 + i * 2]), lo = hex_digit(text[2 + i * 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    ch[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
  }
  return Color{ch[0], ch[1], ch[2], ch[3]};
}

std::string to_string(const Color& c) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "RGBA(%.3f, %.3f, %.3f, %.3f)", c.r, c.g, c.b, c.a);
  return buf;
}

}  // namespace sv
