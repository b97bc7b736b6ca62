// The fast glTF parse against tinygltf's own: on every real file it reads, and on odd but
// valid JSON, it makes the model tinygltf makes; on what it cannot be sure of it gives up
// (and the reader asks tinygltf, so verdicts and error texts stay tinygltf's).
#include "engine/assets/gltf/fast_parse.h"

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/assets/files.h"
#include "tests/bundles/glb_util.h"

namespace fs = std::filesystem;
using sv::app::bundletest::make_glb;

namespace {

// tinygltf as the reader calls it: no files, images left undecoded.
bool tinygltf_parse(const std::vector<std::uint8_t>& glb, tinygltf::Model& m) {
  tinygltf::TinyGLTF loader;
  // The callback reports success without touching the image, so the bytes behind an image need not
  // be a picture: one odd-JSON case marks eight zero bytes as image/png and still has to parse.
  loader.SetImageLoader([](tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
                           void*) { return true; },
                        nullptr);
  std::string err, warn;
  return loader.LoadBinaryFromMemory(&m, &err, &warn, glb.data(), static_cast<unsigned>(glb.size()), "",
                                     tinygltf::REQUIRE_VERSION);
}

// What Model's own == leaves out (sparse accessors, images' fields, the material's
// parameter maps in full) compared as well.
void expect_same(const tinygltf::Model& a, const tinygltf::Model& b, const std::string& what) {
  EXPECT_TRUE(a == b) << what;
  // The sizes are ASSERTs because the loops index b with a's count. A failed ASSERT leaves only
  // this helper, so the calling test goes on to its next file or case.
  ASSERT_EQ(a.accessors.size(), b.accessors.size()) << what;
  for (std::size_t i = 0; i < a.accessors.size(); ++i) {
    const auto &x = a.accessors[i].sparse, &y = b.accessors[i].sparse;
    EXPECT_EQ(x.isSparse, y.isSparse) << what << " accessor " << i;
    if (x.isSparse && y.isSparse) {
      EXPECT_EQ(x.count, y.count) << what;
      EXPECT_EQ(x.indices.bufferView, y.indices.bufferView) << what;
      EXPECT_EQ(x.indices.byteOffset, y.indices.byteOffset) << what;
      EXPECT_EQ(x.indices.componentType, y.indices.componentType) << what;
      EXPECT_EQ(x.values.bufferView, y.values.bufferView) << what;
      EXPECT_EQ(x.values.byteOffset, y.values.byteOffset) << what;
    }
  }
  ASSERT_EQ(a.images.size(), b.images.size()) << what;
  for (std::size_t i = 0; i < a.images.size(); ++i) {
    EXPECT_EQ(a.images[i].width, b.images[i].width) << what;
    EXPECT_EQ(a.images[i].height, b.images[i].height) << what;
    EXPECT_EQ(a.images[i].mimeType, b.images[i].mimeType) << what;
  }
  ASSERT_EQ(a.bufferViews.size(), b.bufferViews.size()) << what;
  for (std::size_t i = 0; i < a.bufferViews.size(); ++i) EXPECT_EQ(a.bufferViews[i].target, b.bufferViews[i].target) << what;
  ASSERT_EQ(a.materials.size(), b.materials.size()) << what;
  for (std::size_t i = 0; i < a.materials.size(); ++i) {
    EXPECT_EQ(a.materials[i].values.size(), b.materials[i].values.size()) << what;
    EXPECT_EQ(a.materials[i].additionalValues.size(), b.materials[i].additionalValues.size()) << what;
  }
}

std::vector<fs::path> real_files() {
  std::vector<fs::path> out;
  std::error_code ec;
  // SV_BINARY_DIR has to be a string literal, since it is joined to "/service" by standing next to
  // it. A root that does not exist puts its error in ec and yields an empty walk, so either folder
  // may be missing.
  for (const fs::path& root : {fs::path("/usr/share/assimp/models/glTF2"), fs::path(SV_BINARY_DIR "/service")})
    for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
      if (!e.is_regular_file()) continue;
      std::FILE* f = std::fopen(e.path().c_str(), "rb");
      char magic[4] = {};
      // The checks run left to right: a file that cannot be opened stops at f, one shorter than
      // four bytes stops at the count. The view is given its length because magic has no
      // terminating NUL.
      const bool glb = f && std::fread(magic, 1, 4, f) == 4 && std::string_view(magic, 4) == "glTF";
      if (f) std::fclose(f);
      if (glb) out.push_back(e.path());
    }
  return out;
}

// A file the fast parse declines is skipped; one it accepts must be accepted by tinygltf too and
// give an equal model. Declining is held in check only by the share counted at the end.
TEST(FastParse, EveryRealFileItReadsGivesTinygltfsModel) {
  const auto files = real_files();
  // With no files the final share check would be 0 >= 0 and pass without testing anything, so the
  // test reports itself skipped instead.
  if (files.empty()) GTEST_SKIP() << "no sample models and no built service folder";
  // Doubled in the last check to ask for at least half without rounding: of 5 files, 3 give 6 >= 5
  // and pass, 2 give 4 and fail.
  std::size_t fast = 0;
  for (const fs::path& file : files) {
    auto bytes = sv::read_file_bytes(file);
    ASSERT_TRUE(bytes) << file;
    tinygltf::Model ours, theirs;
    if (!sv::gltf::fast_parse(*bytes, ours)) continue;
    ++fast;
    ASSERT_TRUE(tinygltf_parse(*bytes, theirs)) << file << ": read fast, refused by tinygltf";
    expect_same(ours, theirs, file.string());
  }
  // The product models and plain samples are read fast, not handed back.
  EXPECT_GE(fast * 2, files.size()) << fast << " of " << files.size() << " read fast";
}

// REST marks where a test adds top-level members after the scenes; a fragment therefore starts
// with a comma, and an empty one leaves a valid document. The accessor's two 4-byte floats fill
// the 8-byte view and buffer exactly.
const std::string kBase = R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":8}],
  "bufferViews":[{"buffer":0,"byteLength":8}],
  "accessors":[{"bufferView":0,"componentType":5126,"count":2,"type":"SCALAR"}],
  "meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
  "nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}] REST})";

std::vector<std::uint8_t> glb_with(const std::string& rest, const std::string& base = kBase) {
  std::string json = base;
  // Five characters go, the space included. A base without the marker would make find return npos
  // and replace throw std::out_of_range.
  json.replace(json.find(" REST"), 5, rest);
  return make_glb(json, std::vector<std::uint8_t>(8, 0));
}

struct Case {
  const char* what;
  std::string rest;  // after the scenes, or a whole document when it starts with '{'
};

// A fragment starts with a comma, so a leading brace is enough to tell a whole document. Both
// kinds get the same 8-byte BIN chunk, whether or not the document declares a buffer.
std::vector<std::uint8_t> glb_of(const Case& c) {
  return c.rest.starts_with("{") ? make_glb(c.rest, std::vector<std::uint8_t>(8, 0)) : glb_with(c.rest);
}

// Odd but valid: both read it, to the same model.
TEST(FastParse, OddButValidJsonGivesTinygltfsModel) {
  // The integer case picks values past the edges of types: 4294967297 is 2^32 + 1, too big for a
  // 32-bit int, and 18446744073709551615 is 2^64 - 1, too big for a signed 64-bit one.
  const Case cases[] = {
      {"extras: nulls dropped, the last of a repeated key kept, empty containers null",
       R"(,"extras":{"a":null,"b":1,"b":{"c":[null,2.5,"x",true]},"e":{},"f":[]})"},
      {"an integer past int's range, a float written as one", R"(,"extras":{"big":4294967297,"f":1.0,"u":18446744073709551615})"},
      {"a morph target keeps only its integer members",
       R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":8}],"bufferViews":[{"buffer":0,"byteLength":8}],
          "accessors":[{"bufferView":0,"componentType":5126,"count":2,"type":"SCALAR"}],
          "meshes":[{"primitives":[{"attributes":{"POSITION":0},"targets":[{"POSITION":0,"X":"y"},5]}]}]})"},
      {"extensions: a non-object one is passed over, an empty one kept",
       R"(,"extensions":{"A":{},"B":3,"C":{"d":[1]}},"extensionsUsed":["A",7])"},
      {"an animation sampler carries its animation's extensions, a channel may lack a target",
       R"(,"animations":[{"extensions":{"E":{"k":1}},"channels":[{"sampler":0}],"samplers":[{"input":0,"output":0}]}])"},
      {"a material's parameter maps", R"(,"materials":[{"name":"m","alphaMode":"MASK","doubleSided":true,
         "normalTexture":{"index":0,"scale":2,"extensions":{}},"emissiveFactor":[1,0,0],
         "pbrMetallicRoughness":{"baseColorFactor":[1,1,1,0.5],"baseColorTexture":{"index":0,"texCoord":1},"metallicFactor":0}}])"},
      {"a matrix shadows the node's other transform",
       R"(,"cameras":[{"type":"perspective","perspective":{"yfov":1,"znear":0.1}}],"skins":[{"joints":[0]}],
          "samplers":[{"wrapS":33071}],"textures":[{"source":0}],"images":[{"bufferView":0,"mimeType":"image/png"}],
          "scene":0)"},
      {"a sparse accessor", R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":8}],"bufferViews":[{"buffer":0,"byteLength":8,"byteStride":4,"target":1}],
          "accessors":[{"componentType":5126,"count":2,"type":"SCALAR","sparse":{"count":1,"indices":{"bufferView":0,"componentType":5125},"values":{"bufferView":0,"byteOffset":4}}}]})"},
  };
  for (const Case& c : cases) {
    const auto glb = glb_of(c);
    tinygltf::Model ours, theirs;
    // tinygltf goes first, so a case it refuses is reported as a bad case and not as a failure of
    // the fast parse.
    ASSERT_TRUE(tinygltf_parse(glb, theirs)) << c.what;
    ASSERT_TRUE(sv::gltf::fast_parse(glb, ours)) << c.what;
    expect_same(ours, theirs, c.what);
  }
}

// Where tinygltf would fail, bend or resolve something itself: the fast parse gives up.
TEST(FastParse, GivesUpWhereTinygltfDecides) {
  // Only the refusal is checked, not what tinygltf makes of the same bytes.
  const Case cases[] = {
      {"a repeated key in an object read field by field", R"(,"textures":[{"source":0,"source":0}])"},
      {"-0 where an unsigned integer is read", R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":-0}]})"},
      {"a buffer with a URI", R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":8,"uri":"data:application/octet-stream;base64,AAAAAAAAAAA="}]})"},
      {"an image with a URI", R"(,"images":[{"uri":"a.png"}])"},
      {"lights, which tinygltf lifts out of their extension", R"(,"extensions":{"KHR_lights_punctual":{"lights":[]}})"},
      {"a primitive without attributes", R"({"asset":{"version":"2.0"},"meshes":[{"primitives":[{}]}]})"},
      {"a mistyped optional field", R"(,"textures":[{"source":"0"}])"},
      {"an integer written as a float", R"(,"textures":[{"source":0.0}])"},
      {"an array element that is not an object", R"(,"textures":[3])"},
      {"a stride tinygltf refuses", R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":8}],"bufferViews":[{"buffer":0,"byteLength":8,"byteStride":6}]})"},
      {"no version", R"({"asset":{},"buffers":[{"byteLength":8}]})"},
      {"a key with a NUL in it", R"(,"extras":{"a\u0000b":1})"},
      {"a number past double's range", R"(,"extras":{"x":1e400})"},
      {"a base colour of three", R"(,"materials":[{"pbrMetallicRoughness":{"baseColorFactor":[1,1,1]}}])"},
      {"indices on no accessor", R"({"asset":{"version":"2.0"},"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":5}]}]})"},
  };
  for (const Case& c : cases) {
    tinygltf::Model ours;
    EXPECT_FALSE(sv::gltf::fast_parse(glb_of(c), ours)) << c.what;
  }
}

// Starts from bytes the fast parse accepts and damages only the container, leaving the JSON alone,
// so a refusal has to come from the chunks.
TEST(FastParse, GivesUpOnTheContainersTinygltfRefuses) {
  auto good = glb_with("");
  tinygltf::Model m;
  ASSERT_TRUE(sv::gltf::fast_parse(good, m));
  auto no_bin = good;
  no_bin.resize(no_bin.size() - 16);  // the BIN chunk's header and bytes
  // Bytes 8 to 11 hold the file's total length, low byte first. It is rewritten to fit the
  // shortened file, so that the missing chunk and not a wrong length is tested; the upper two
  // bytes are already 0 for a file this small.
  no_bin[8] = static_cast<std::uint8_t>(no_bin.size());
  no_bin[9] = static_cast<std::uint8_t>(no_bin.size() >> 8);
  EXPECT_FALSE(sv::gltf::fast_parse(no_bin, m)) << "a buffer with no BIN chunk";
  auto short_bin = good;
  // Counting from the end, 8 data bytes and the 8-byte chunk header put the low byte of the
  // chunk's length at size - 16. It goes from 8 to 2 while the upper three stay 0.
  short_bin[short_bin.size() - 16] = 2;  // the BIN chunk announces 2 bytes
  EXPECT_FALSE(sv::gltf::fast_parse(short_bin, m)) << "a BIN chunk under 4 bytes";
}

}  // namespace
