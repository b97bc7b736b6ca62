// Part of the bundle reader (see engine/assets/bundle_reader.cpp); not a public header.
//
// A .glb's JSON read with simdjson into tinygltf's model, field for field as tinygltf's own
// parse fills it. tinygltf's parse (nlohmann/json underneath) was most of a load; this one
// takes a fraction of it. It reads only what it is sure tinygltf would accept in the same
// way: anything else (a missing or mistyped field, a duplicate key, an external or data
// URI, an extension tinygltf interprets itself) makes it give up, and the caller lets
// tinygltf parse the file as before, so a refused file is refused with tinygltf's words.
#pragma once
#include <tiny_gltf.h>

#include <cstdint>
#include <span>

namespace sv::gltf {

// The whole .glb (the container's header and chunks as tinygltf checks them). False: not
// sure, ask tinygltf; `out` is then unspecified.
[[nodiscard]] bool fast_parse(std::span<const std::uint8_t> glb, tinygltf::Model& out);

}  // namespace sv::gltf
