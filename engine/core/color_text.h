// Colours as text: "#RRGGBB" (and "#RRGGBBAA") screen colours, and the log form
// "RGBA(0.647, 0.647, 0.647, 0.750)".
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/math.h"

namespace sv {

// "#" and three (or four) pairs of hexadecimal digits, either case; each pair is one byte
// scaled to 0..1, alpha 1 when absent. Anything else: nullopt.
std::optional<Color> parse_html_color(std::string_view text);
// The colour's channels with three decimals, as log lines show colours.
std::string to_string(const Color& c);

}  // namespace sv
