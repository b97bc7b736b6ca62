// PNG files of RGBA8 images (libpng). Expected failures (unreadable file, not a PNG, an empty
// or inconsistent image) come back as errors naming the file.
//
//   if (auto r = sv::write_png(path, image); !r) sv::log_error(r.error().message);
//   auto back = sv::read_png(path);   // any PNG colour type, converted to RGBA8
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/result.h"
#include "engine/render/image.h"

namespace sv {

Result<std::vector<std::uint8_t>> encode_png(const Image& image);
Result<Image> decode_png(std::span<const std::uint8_t> bytes, const std::string& source = "png data");

// Written to a temporary file beside `path`, then renamed over it, so a reader never sees a
// half-written picture and a failed write leaves the old file in place.
Result<void> write_png(const std::string& path, const Image& image);
Result<Image> read_png(const std::string& path);

}  // namespace sv
