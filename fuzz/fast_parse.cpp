// Any bytes the fast glTF parse reads, tinygltf reads too, to the same model: the fast one
// may give up on anything (the reader then asks tinygltf), never accept what tinygltf
// refuses or read it differently.
#include <tiny_gltf.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "engine/assets/gltf/fast_parse.h"
#include "engine/assets/gltf/json_depth.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 20 || size > std::numeric_limits<unsigned>::max()) return 0;
  const std::uint32_t json = std::uint32_t(data[12]) | std::uint32_t(data[13]) << 8 | std::uint32_t(data[14]) << 16 |
                             std::uint32_t(data[15]) << 24;
  // The reader measures the nesting first (tinygltf recurses once per level).
  if (json > size - 20 || sv::gltf::json_depth({data + 20, json}, 64) > 64) return 0;
  tinygltf::Model fast;
  if (!sv::gltf::fast_parse({data, size}, fast)) return 0;
  tinygltf::TinyGLTF loader;
  loader.SetImageLoader([](tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
                           void*) { return true; },
                        nullptr);
  tinygltf::Model slow;
  std::string err, warn;
  bool loaded = false;
  try {
    loaded = loader.LoadBinaryFromMemory(&slow, &err, &warn, data, static_cast<unsigned>(size), "",
                                         tinygltf::REQUIRE_VERSION);
  } catch (...) {
  }
  if (!loaded) fail("read fast, refused by tinygltf");
  if (!(fast == slow)) fail("read fast to another model than tinygltf's");
  return 0;
}
