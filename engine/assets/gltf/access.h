// Part of the bundle reader (see engine/assets/bundle_reader.cpp); not a public header.
//
// Checked access to a parsed model's binary data: every buffer view and accessor is
// bounds- and alignment-checked before a byte is read, and what a file may make us decode
// (vertex floats, pixels) is budgeted, so a few hostile bytes cannot turn into gigabytes.
#pragma once
#include <tiny_gltf.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/result.h"

namespace sv::gltf {

constexpr std::size_t kMaxDecodedFloats = std::size_t(1) << 26;  // 256 MB of floats
constexpr std::size_t kMaxPixels = std::size_t(1) << 26;         // 256 MB of RGBA8
constexpr int kMaxImageSide = 16384;

struct View {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

struct Accessor {
  const std::uint8_t* base = nullptr;
  std::size_t stride = 0;
  std::size_t count = 0;
  int components = 0;
  int component_type = 0;
  bool normalized = false;
};

// What an error is about ("mesh 3 primitive 0 POSITION"), spelled out only when there is an
// error: a load reads thousands of accessors and refuses none of them. Made from a string, or
// from a function that returns one; refers to either, so it lives no longer than the call it
// is passed to.
class What {
 public:
  What(const std::string& text) : text_(&text) {}
  template <class F>
    requires(std::is_invocable_r_v<std::string, const F&> && !std::is_convertible_v<const F&, std::string>)
  What(const F& spell)
      : spell_(&spell), call_([](const void* f) -> std::string { return (*static_cast<const F*>(f))(); }) {}

  std::string str() const { return text_ ? *text_ : call_(spell_); }
  friend std::string operator+(const What& w, std::string_view more) {
    std::string s = w.str();
    s += more;
    return s;
  }

 private:
  const std::string* text_ = nullptr;
  const void* spell_ = nullptr;
  std::string (*call_)(const void*) = nullptr;
};

// After decode_compressed_views, the accessors may be read from several threads at once
// (a large file's meshes are built side by side): the budgets are atomic and the sparse
// cache is locked.
class Reader {
 public:
  Reader(const tinygltf::Model& m, std::string bundle) : m_(m), bundle_(std::move(bundle)) {}

  // Decodes the buffer views compressed with EXT_meshopt_compression, once, before any is read.
  Result<void> decode_compressed_views();
  // KHR_mesh_quantization: attributes may be plain (not normalised) integers.
  bool quantized = false;

  Error fail(const std::string& what) const {
    return make_error(ErrorKind::invalid, "bundle " + bundle_ + ": " + what);
  }
  const std::string& bundle() const { return bundle_; }

  Result<View> buffer_view(int index, const What& what) const;
  // Sparse accessors come back expanded (their base, or zeros, with the listed elements
  // replaced); one with neither a buffer view nor sparse data as zeros.
  Result<Accessor> accessor(int index, const What& what);

  // Elements as floats, N components each (integer components normalised when flagged).
  template <int N>
  Result<std::vector<glm::vec<N, float>>> floats(int index, const What& what);
  // The same, appended to `out`; `mirror_x` negates each element's first component on the
  // way (the engine's handedness), so the data is copied once and walked once.
  template <int N>
  Result<void> append_floats(int index, const What& what, std::vector<glm::vec<N, float>>& out,
                             bool mirror_x);
  Result<std::vector<std::uint32_t>> indices(int index, const What& what);
  // A triangle list's indices in one pass: each checked against `vertices`, each triangle's
  // winding reversed (mirroring one axis turns triangles inside out) and moved by `shift`.
  Result<std::vector<std::uint32_t>> triangle_list(int index, const What& what, std::size_t vertices,
                                                   std::uint32_t shift);

  Result<void> spend(std::size_t floats, const What& what);
  Result<void> spend_pixels(std::size_t pixels, const What& what);

  // The float budget spent so far and the sparse accessors expanded, saved before a
  // parallel build and put back when it is redone in order (so that its first error is
  // the one an ordered build meets).
  struct Mark {
    std::size_t spent = 0;
    std::vector<int> expanded;
  };
  Mark mark();
  void rewind(const Mark& m);

 private:
  static float component(const std::uint8_t* p, int c, int type);
  static float plain(const std::uint8_t* p, int c, int type);

  Result<Accessor> expand_sparse(int index, const What& at);
  Result<std::vector<std::uint8_t>> dense_base(const tinygltf::Accessor& a, std::size_t elem, const What& at) const;
  Result<void> replace_sparse(const tinygltf::Accessor& a, std::size_t elem, std::vector<std::uint8_t>& dense,
                              const What& at) const;

  const tinygltf::Model& m_;
  std::string bundle_;
  std::map<int, std::vector<std::uint8_t>> decoded_views_;  // meshopt-compressed views
  std::mutex expanded_lock_;
  std::map<int, std::vector<std::uint8_t>> expanded_;  // sparse accessors, by index
  std::atomic<std::size_t> spent_{0};
  std::atomic<std::size_t> pixels_{0};
};

extern template Result<std::vector<glm::vec<1, float>>> Reader::floats<1>(int, const What&);
extern template Result<std::vector<glm::vec<2, float>>> Reader::floats<2>(int, const What&);
extern template Result<std::vector<glm::vec<3, float>>> Reader::floats<3>(int, const What&);
extern template Result<std::vector<glm::vec<4, float>>> Reader::floats<4>(int, const What&);
extern template Result<void> Reader::append_floats<2>(int, const What&, std::vector<glm::vec<2, float>>&, bool);
extern template Result<void> Reader::append_floats<3>(int, const What&, std::vector<glm::vec<3, float>>&, bool);

}  // namespace sv::gltf
