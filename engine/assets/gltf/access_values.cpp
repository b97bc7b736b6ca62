// A checked accessor's elements read out: as floats (normalised or plain integers), as
// indices, as a triangle list wound for the engine.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/assets/gltf/access.h"

namespace sv::gltf {

namespace {


// Swaps the last two indices of each triangle and adds `shift`, in place; returns the
// highest index before the shift. Four triangles (three lanes of four) at a time.
// On x86-64 a second version for AVX2 machines is picked when the program loads: the
// baseline instruction set has neither an unsigned maximum nor a shuffle across two
// registers, and the compiler spells those out lane by lane (four times slower).
#if defined(__x86_64__) && defined(__ELF__)
__attribute__((target_clones("avx2", "default")))
#endif
std::uint32_t rewind_triangles(std::uint32_t* o, std::size_t n, std::uint32_t shift) {
  using Lanes = std::uint32_t __attribute__((vector_size(16)));
  const Lanes add = {shift, shift, shift, shift};
  Lanes top = {0, 0, 0, 0};
  std::size_t i = 0;
  for (; i + 12 <= n; i += 12) {
    // [a0 b0 c0 a1] [b1 c1 a2 b2] [c2 a3 b3 c3] -> [a0 c0 b0 a1] [c1 b1 a2 c2] [b2 a3 c3 b3]
    Lanes v0, v1, v2;
    std::memcpy(&v0, o + i, 16);
    std::memcpy(&v1, o + i + 4, 16);
    std::memcpy(&v2, o + i + 8, 16);
    top = v0 > top ? v0 : top;
    top = v1 > top ? v1 : top;
    top = v2 > top ? v2 : top;
#if defined(__clang__)
    const Lanes w0 = __builtin_shufflevector(v0, v0, 0, 2, 1, 3) + add;
    const Lanes w1 = __builtin_shufflevector(v1, v2, 1, 0, 2, 4) + add;
    const Lanes w2 = __builtin_shufflevector(v1, v2, 3, 5, 7, 6) + add;
#else
    const Lanes w0 = __builtin_shuffle(v0, Lanes{0, 2, 1, 3}) + add;
    const Lanes w1 = __builtin_shuffle(v1, v2, Lanes{1, 0, 2, 4}) + add;
    const Lanes w2 = __builtin_shuffle(v1, v2, Lanes{3, 5, 7, 6}) + add;
#endif
    std::memcpy(o + i, &w0, 16);
    std::memcpy(o + i + 4, &w1, 16);
    std::memcpy(o + i + 8, &w2, 16);
  }
  std::uint32_t highest = std::max({top[0], top[1], top[2], top[3]});
  for (; i < n; i += 3) {
    const std::uint32_t i0 = o[i], i1 = o[i + 1], i2 = o[i + 2];
    highest = std::max({highest, i0, i1, i2});
    o[i] = i0 + shift;
    o[i + 1] = i2 + shift;
    o[i + 2] = i1 + shift;
  }
  return highest;
}


}  // namespace

template <int N>
Result<void> Reader::append_floats(int index, const What& what, std::vector<glm::vec<N, float>>& out,
                                   bool mirror_x) {
  auto a = accessor(index, what);
  if (!a) return a.error();
  if (a->components != N)
    return fail(what + ": accessor " + std::to_string(index) + " has " + std::to_string(a->components) +
                " components, expected " + std::to_string(N));
  if (a->component_type != TINYGLTF_COMPONENT_TYPE_FLOAT && !a->normalized && !quantized)
    return fail(what + ": accessor " + std::to_string(index) +
                " must be float or normalised integers (plain integers need KHR_mesh_quantization)");
  if (auto ok = spend(a->count * N, what); !ok) return ok.error();
  using V = glm::vec<N, float>;
  const std::size_t first = out.size();
  auto not_finite = [&] {
    out.resize(first);
    return fail(what + ": accessor " + std::to_string(index) + " holds a value that is not finite");
  };
  if (a->component_type == TINYGLTF_COMPONENT_TYPE_FLOAT && a->stride == sizeof(float) * N) {
    // Tightly packed floats, the usual case: one copy (no zero-fill first), then one pass
    // for the finiteness check and the mirroring. The data is 4-aligned (checked above).
    const V* src = reinterpret_cast<const V*>(a->base);
    out.insert(out.end(), src, src + a->count);
    // Not finite: all exponent bits set, which is when adding one to the exponent field
    // carries into the sign bit. Mirroring flips the sign bit of each element's first
    // component. Four lanes at a time (N lanes' worth of elements per block, with a
    // fixed sign pattern), no early exit.
    using Lanes = std::uint32_t __attribute__((vector_size(16)));
    constexpr std::size_t kBlock = 4 * N;
    std::uint32_t sign[kBlock] = {};
    if (mirror_x)
      for (std::size_t k = 0; k < kBlock; k += N) sign[k] = 0x80000000u;
    Lanes masks[N];
    std::memcpy(masks, sign, sizeof masks);
    auto* f = reinterpret_cast<unsigned char*>(&out[first][0]);
    const std::size_t n = a->count * N;
    Lanes bad4 = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock)
      for (int k = 0; k < N; ++k) {
        Lanes u;
        std::memcpy(&u, f + (i + 4 * static_cast<std::size_t>(k)) * 4, 16);
        bad4 |= (u & 0x7F800000u) + 0x00800000u;
        u ^= masks[k];
        std::memcpy(f + (i + 4 * static_cast<std::size_t>(k)) * 4, &u, 16);
      }
    std::uint32_t bad = bad4[0] | bad4[1] | bad4[2] | bad4[3];
    for (std::size_t k = 0; i < n; ++i, ++k) {
      std::uint32_t u;
      std::memcpy(&u, f + i * 4, 4);
      bad |= (u & 0x7F800000u) + 0x00800000u;
      u ^= sign[k];
      std::memcpy(f + i * 4, &u, 4);
    }
    bad &= 0x80000000u;
    if (bad) return not_finite();
    return {};
  }
  out.reserve(first + a->count);
  for (std::size_t i = 0; i < a->count; ++i) {
    const std::uint8_t* p = a->base + i * a->stride;
    V e;
    for (int c = 0; c < N; ++c) {
      float v = a->normalized || a->component_type == TINYGLTF_COMPONENT_TYPE_FLOAT ? component(p, c, a->component_type)
                                                                                  : plain(p, c, a->component_type);
      if (!std::isfinite(v)) return not_finite();
      e[c] = v;
    }
    if (mirror_x) e[0] = -e[0];
    out.push_back(e);
  }
  return {};
}

template <int N>
Result<std::vector<glm::vec<N, float>>> Reader::floats(int index, const What& what) {
  std::vector<glm::vec<N, float>> out;
  if (auto ok = append_floats<N>(index, what, out, false); !ok) return ok.error();
  return out;
}

Result<std::vector<std::uint32_t>> Reader::indices(int index, const What& what) {
  auto a = accessor(index, what);
  if (!a) return a.error();
  if (a->components != 1 || a->normalized ||
      (a->component_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
       a->component_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
       a->component_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT))
    return fail(what + ": index accessor " + std::to_string(index) + " must be scalar unsigned integers");
  if (auto ok = spend(a->count, what); !ok) return ok.error();
  std::vector<std::uint32_t> out(a->count);
  std::uint32_t* o = out.data();
  const std::uint8_t* p = a->base;
  const std::size_t n = a->count, stride = a->stride;
  switch (a->component_type) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      for (std::size_t i = 0; i < n; ++i) o[i] = p[i * stride];
      break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      for (std::size_t i = 0; i < n; ++i) {
        std::uint16_t v;
        std::memcpy(&v, p + i * stride, 2);
        o[i] = v;
      }
      break;
    default:
      if (stride == 4) {
        std::memcpy(o, p, n * 4);
      } else {
        for (std::size_t i = 0; i < n; ++i) std::memcpy(o + i, p + i * stride, 4);
      }
      break;
  }
  return out;
}

Result<std::vector<std::uint32_t>> Reader::triangle_list(int index, const What& what, std::size_t vertices,
                                                         std::uint32_t shift) {
  auto a = accessor(index, what);
  if (!a) return a.error();
  if (a->components != 1 || a->normalized ||
      (a->component_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
       a->component_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
       a->component_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT))
    return fail(what + ": index accessor " + std::to_string(index) + " must be scalar unsigned integers");
  if (a->count % 3 != 0)
    return fail(what + ": " + std::to_string(a->count) + " indices do not make whole triangles");
  if (auto ok = spend(a->count, what); !ok) return ok.error();
  std::uint32_t highest = 0;
  std::vector<std::uint32_t> out;
  const std::size_t csize = static_cast<std::size_t>(
      tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a->component_type)));
  if (a->stride == csize && csize != 1) {
    // Packed, the usual case: widened on the copy (no zero-fill first), then one pass for
    // the range, the winding and the shift.
    if (csize == 2) {
      const auto* src = reinterpret_cast<const std::uint16_t*>(a->base);
      out.assign(src, src + a->count);
    } else {
      const auto* src = reinterpret_cast<const std::uint32_t*>(a->base);
      out.assign(src, src + a->count);
    }
    highest = rewind_triangles(out.data(), a->count, shift);
    if (!out.empty() && highest >= vertices)
      return fail(what + ": index " + std::to_string(highest) + " is out of range (" + std::to_string(vertices) +
                  " vertices)");
    return out;
  }
  out.resize(a->count);
  auto walk = [&](auto read) {
    std::uint32_t* o = out.data();
    const std::uint8_t* p = a->base;
    const std::size_t stride = a->stride;
    for (std::size_t i = 0; i < a->count; i += 3) {
      const std::uint32_t i0 = read(p + i * stride), i1 = read(p + (i + 1) * stride), i2 = read(p + (i + 2) * stride);
      highest = std::max({highest, i0, i1, i2});
      o[i] = i0 + shift;
      o[i + 1] = i2 + shift;
      o[i + 2] = i1 + shift;
    }
  };
  switch (a->component_type) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: walk([](const std::uint8_t* p) -> std::uint32_t { return *p; }); break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      walk([](const std::uint8_t* p) -> std::uint32_t {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
      });
      break;
    default:
      walk([](const std::uint8_t* p) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
      });
      break;
  }
  if (!out.empty() && highest >= vertices)
    return fail(what + ": index " + std::to_string(highest) + " is out of range (" + std::to_string(vertices) +
                " vertices)");
  return out;
}

// Integers as they are (KHR_mesh_quantization's unnormalised attributes).
float Reader::plain(const std::uint8_t* p, int c, int type) {
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return p[c];
    case TINYGLTF_COMPONENT_TYPE_BYTE: return static_cast<std::int8_t>(p[c]);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      std::uint16_t v;
      std::memcpy(&v, p + 2 * c, 2);
      return v;
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      std::int16_t v;
      std::memcpy(&v, p + 2 * c, 2);
      return v;
    }
    default: {
      std::uint32_t v;
      std::memcpy(&v, p + 4 * c, 4);
      return static_cast<float>(v);
    }
  }
}

float Reader::component(const std::uint8_t* p, int c, int type) {
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
      float v;
      std::memcpy(&v, p + 4 * c, 4);
      return v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return p[c] / 255.0f;
    case TINYGLTF_COMPONENT_TYPE_BYTE: return std::max(static_cast<std::int8_t>(p[c]) / 127.0f, -1.0f);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      std::uint16_t v;
      std::memcpy(&v, p + 2 * c, 2);
      return v / 65535.0f;
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      std::int16_t v;
      std::memcpy(&v, p + 2 * c, 2);
      return std::max(v / 32767.0f, -1.0f);
    }
    default: {  // normalised 32-bit integers are not allowed by glTF; read as unsigned
      std::uint32_t v;
      std::memcpy(&v, p + 4 * c, 4);
      return static_cast<float>(v) / 4294967295.0f;
    }
  }
}

template Result<std::vector<glm::vec<1, float>>> Reader::floats<1>(int, const What&);
template Result<std::vector<glm::vec<2, float>>> Reader::floats<2>(int, const What&);
template Result<std::vector<glm::vec<3, float>>> Reader::floats<3>(int, const What&);
template Result<std::vector<glm::vec<4, float>>> Reader::floats<4>(int, const What&);
template Result<void> Reader::append_floats<2>(int, const What&, std::vector<glm::vec<2, float>>&, bool);
template Result<void> Reader::append_floats<3>(int, const What&, std::vector<glm::vec<3, float>>&, bool);

}  // namespace sv::gltf
