// Part of the bundle reader (see engine/assets/bundle_reader.cpp); not a public header.
//
// Images of a bundle: PNG or JPEG, sized from their header before anything is decoded, so a
// tiny file cannot ask for a huge canvas.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/assets/gltf/access.h"
#include "engine/render/image.h"

namespace sv::gltf {

[[nodiscard]] bool image_size(const std::uint8_t* p, std::size_t n, int& w, int& h, std::string& format);
Result<std::shared_ptr<Image>> decode_image(Reader& r, const std::uint8_t* bytes, std::size_t size,
                                            const std::string& what);

}  // namespace sv::gltf
