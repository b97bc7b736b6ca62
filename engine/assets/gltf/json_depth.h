// Part of the bundle reader; not a public header.
//
// The deepest nesting of arrays and objects in JSON text, strings skipped, measured on the raw
// bytes before any parser sees them (the parsers recurse once per level).
#pragma once
#include <cstdint>
#include <span>

namespace sv::gltf {

// Stops counting once past `limit` (the result is then `limit` + 1 or more). Text that is
// not JSON gives some depth and no fault; the parser refuses it afterwards.
[[nodiscard]] int json_depth(std::span<const std::uint8_t> text, int limit);

}  // namespace sv::gltf
