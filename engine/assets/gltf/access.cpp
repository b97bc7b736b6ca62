// Checked access to the binary data of a parsed glTF model.
#include "engine/assets/gltf/access.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sv::gltf {

namespace {

const char* kMeshopt = "EXT_meshopt_compression";
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

std::size_t number(const tinygltf::Value& o, const char* key, std::size_t fallback) {
  if (!o.Has(key)) return fallback;
  const tinygltf::Value& v = o.Get(key);
  if (v.IsInt() && v.Get<int>() >= 0) return static_cast<std::size_t>(v.Get<int>());
  if (v.IsNumber() && v.GetNumberAsDouble() >= 0 && v.GetNumberAsDouble() < 9e15)
    return static_cast<std::size_t>(v.GetNumberAsDouble());
  return kNone;
}

std::string text(const tinygltf::Value& o, const char* key, const char* fallback) {
  if (!o.Has(key) || !o.Get(key).IsString()) return fallback;
  return o.Get(key).Get<std::string>();
}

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

Result<void> Reader::decode_compressed_views() {
  for (std::size_t i = 0; i < m_.bufferViews.size(); ++i) {
    const auto& bv = m_.bufferViews[i];
    if (bv.extensions.empty()) continue;  // most views; the look-up would make a key string
    auto it = bv.extensions.find(kMeshopt);
    if (it == bv.extensions.end()) continue;
    auto spell = [&] { return "buffer view " + std::to_string(i) + " (" + kMeshopt + ")"; };
    const What what(spell);
    const tinygltf::Value& e = it->second;
    if (!e.IsObject()) return fail(what + " is not an object");
    const std::size_t buffer = number(e, "buffer", kNone);
    const std::size_t offset = number(e, "byteOffset", 0), length = number(e, "byteLength", kNone);
    const std::size_t stride = number(e, "byteStride", kNone), count = number(e, "count", kNone);
    const std::string mode = text(e, "mode", ""), filter = text(e, "filter", "NONE");
    if (buffer >= m_.buffers.size()) return fail(what + " names a buffer that does not exist");
    const auto& src = m_.buffers[buffer].data;
    if (offset > src.size() || length > src.size() - offset)
      return fail(what + " reaches past the end of buffer " + std::to_string(buffer));
    if (stride == 0 || stride > 256 || count == kNone || count > (std::size_t(1) << 28))
      return fail(what + " has a bad byteStride or count");
    if (auto ok = spend(count * stride / 4 + 1, what); !ok) return ok.error();
    std::vector<std::uint8_t> out(count * stride);
    const unsigned char* data = src.data() + offset;
    int rc = -1;
    if (mode == "ATTRIBUTES") {
      if (stride % 4) return fail(what + ": attribute stride " + std::to_string(stride) + " is not a multiple of 4");
      rc = meshopt_decodeVertexBuffer(out.data(), count, stride, data, length);
    } else if (mode == "TRIANGLES" || mode == "INDICES") {
      if (stride != 2 && stride != 4) return fail(what + ": index stride must be 2 or 4");
      if (mode == "TRIANGLES" && count % 3) return fail(what + ": a triangle list of " + std::to_string(count) + " indices");
      rc = mode == "TRIANGLES" ? meshopt_decodeIndexBuffer(out.data(), count, stride, data, length)
                               : meshopt_decodeIndexSequence(out.data(), count, stride, data, length);
    } else {
      return fail(what + ": mode \"" + mode + "\" is not ATTRIBUTES, TRIANGLES or INDICES");
    }
    if (rc != 0) return fail(what + ": the compressed data does not decode");
    if (filter == "OCTAHEDRAL") {
      if (stride != 4 && stride != 8) return fail(what + ": the octahedral filter needs a stride of 4 or 8");
      meshopt_decodeFilterOct(out.data(), count, stride);
    } else if (filter == "QUATERNION") {
      if (stride != 8) return fail(what + ": the quaternion filter needs a stride of 8");
      meshopt_decodeFilterQuat(out.data(), count, stride);
    } else if (filter == "EXPONENTIAL") {
      meshopt_decodeFilterExp(out.data(), count, stride);
    } else if (filter != "NONE") {
      return fail(what + ": filter \"" + filter + "\" is not known");
    }
    if (out.size() < bv.byteLength) return fail(what + " decodes to fewer bytes than the view's length");
    out.resize(bv.byteLength);
    decoded_views_[static_cast<int>(i)] = std::move(out);
  }
  return {};
}

Result<View> Reader::buffer_view(int index, const What& what) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_.bufferViews.size())
    return fail(what + ": buffer view " + std::to_string(index) + " does not exist");
  if (auto d = decoded_views_.find(index); d != decoded_views_.end()) return View{d->second.data(), d->second.size()};
  const auto& bv = m_.bufferViews[static_cast<std::size_t>(index)];
  if (bv.buffer < 0 || static_cast<std::size_t>(bv.buffer) >= m_.buffers.size())
    return fail(what + ": buffer view " + std::to_string(index) + " names buffer " + std::to_string(bv.buffer) +
                ", which does not exist");
  const auto& buf = m_.buffers[static_cast<std::size_t>(bv.buffer)];
  if (bv.byteOffset > buf.data.size() || bv.byteLength > buf.data.size() - bv.byteOffset)
    return fail(what + ": buffer view " + std::to_string(index) + " (offset " + std::to_string(bv.byteOffset) +
                ", length " + std::to_string(bv.byteLength) + ") reaches past the end of buffer " +
                std::to_string(bv.buffer) + " (" + std::to_string(buf.data.size()) + " bytes)");
  return View{buf.data.data() + bv.byteOffset, bv.byteLength};
}

Result<Accessor> Reader::accessor(int index, const What& what) {
  auto spell_at = [&] { return what + ": accessor " + std::to_string(index); };
  const What at(spell_at);
  if (index < 0 || static_cast<std::size_t>(index) >= m_.accessors.size()) return fail(at + " does not exist");
  const auto& a = m_.accessors[static_cast<std::size_t>(index)];
  // With neither a buffer view nor sparse data every element is zero (glTF-Transform writes
  // such accessors for morph targets' normals): made the way a sparse accessor without a base is.
  if (a.sparse.isSparse || a.bufferView < 0) return expand_sparse(index, at);
  auto view = buffer_view(a.bufferView, at);
  if (!view) return view.error();
  const int csize = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
  const int comps = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type));
  if (csize <= 0 || csize > 4) return fail(at + " has unknown component type " + std::to_string(a.componentType));
  if (comps <= 0 || comps > 4) return fail(at + " has unsupported type " + std::to_string(a.type));
  if (a.count == 0) return fail(at + " has no elements");
  const std::size_t elem = static_cast<std::size_t>(csize) * static_cast<std::size_t>(comps);
  const std::size_t stride = m_.bufferViews[static_cast<std::size_t>(a.bufferView)].byteStride
                                 ? m_.bufferViews[static_cast<std::size_t>(a.bufferView)].byteStride
                                 : elem;
  if (stride < elem) return fail(at + ": stride " + std::to_string(stride) + " is smaller than an element");
  const std::size_t start = a.byteOffset;
  const std::size_t csz = static_cast<std::size_t>(csize);
  if (start % csz || stride % csz || m_.bufferViews[static_cast<std::size_t>(a.bufferView)].byteOffset % csz)
    return fail(at + " is not aligned to its component size");
  // start + stride * (count - 1) + elem <= size, without overflow.
  if (start > view->size || elem > view->size - start ||
      (a.count - 1) > (view->size - start - elem) / stride)
    return fail(at + " (offset " + std::to_string(start) + ", " + std::to_string(a.count) + " elements, stride " +
                std::to_string(stride) + ") reaches past the end of buffer view " + std::to_string(a.bufferView) +
                " (" + std::to_string(view->size) + " bytes)");
  return Accessor{view->data + start, stride, a.count, comps, a.componentType, a.normalized};
}

Result<Accessor> Reader::expand_sparse(int index, const What& at) {
  const auto& a = m_.accessors[static_cast<std::size_t>(index)];
  const int csize = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
  const int comps = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type));
  if (csize <= 0 || csize > 4) return fail(at + " has unknown component type " + std::to_string(a.componentType));
  if (comps <= 0 || comps > 4) return fail(at + " has unsupported type " + std::to_string(a.type));
  if (a.count == 0) return fail(at + " has no elements");
  const std::size_t elem = static_cast<std::size_t>(csize) * static_cast<std::size_t>(comps);
  // One expansion at a time: a second thread asking for the same accessor waits and takes
  // the first one's copy, so it is decoded and budgeted once, as in an ordered build.
  std::lock_guard lock(expanded_lock_);
  if (auto it = expanded_.find(index); it != expanded_.end())
    return Accessor{it->second.data(), elem, a.count, comps, a.componentType, a.normalized};
  if (a.count > kMaxDecodedFloats) return fail(at + ": the bundle's decoded vertex and animation data is too large");
  if (auto ok = spend(a.count * elem / 4 + 1, at); !ok) return ok.error();
  std::vector<std::uint8_t> dense;
  if (a.bufferView >= 0) {
    auto view = buffer_view(a.bufferView, at);
    if (!view) return view.error();
    const auto& bv = m_.bufferViews[static_cast<std::size_t>(a.bufferView)];
    const std::size_t stride = bv.byteStride ? bv.byteStride : elem;
    if (stride < elem || a.byteOffset > view->size || elem > view->size - a.byteOffset ||
        (a.count - 1) > (view->size - a.byteOffset - elem) / stride)
      return fail(at + ": its base reaches past the end of buffer view " + std::to_string(a.bufferView));
    dense.resize(a.count * elem);
    for (std::size_t i = 0; i < a.count; ++i)
      std::memcpy(dense.data() + i * elem, view->data + a.byteOffset + i * stride, elem);
  } else {
    dense.assign(a.count * elem, 0);  // no base: zeros, as the format says
  }
  const auto& sp = a.sparse;
  if (!sp.isSparse) {
    auto& stored = expanded_[index] = std::move(dense);
    return Accessor{stored.data(), elem, a.count, comps, a.componentType, a.normalized};
  }
  if (sp.count <= 0 || static_cast<std::size_t>(sp.count) > a.count)
    return fail(at + ": sparse count " + std::to_string(sp.count) + " outside 1.." + std::to_string(a.count));
  const std::size_t n = static_cast<std::size_t>(sp.count);
  if (sp.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
      sp.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
      sp.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
    return fail(at + ": sparse indices must be unsigned integers");
  const std::size_t isize = static_cast<std::size_t>(
      tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(sp.indices.componentType)));
  auto iv = buffer_view(sp.indices.bufferView, at + " sparse indices");
  if (!iv) return iv.error();
  auto vv = buffer_view(sp.values.bufferView, at + " sparse values");
  if (!vv) return vv.error();
  if (sp.indices.byteOffset < 0 || sp.values.byteOffset < 0) return fail(at + ": a negative sparse offset");
  const std::size_t ioff = static_cast<std::size_t>(sp.indices.byteOffset);
  const std::size_t voff = static_cast<std::size_t>(sp.values.byteOffset);
  if (ioff > iv->size || n > (iv->size - ioff) / isize)
    return fail(at + ": its sparse indices reach past the end of their buffer view");
  if (voff > vv->size || n > (vv->size - voff) / elem)
    return fail(at + ": its sparse values reach past the end of their buffer view");
  std::size_t previous = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint8_t* p = iv->data + ioff + k * isize;
    std::size_t i = 0;
    if (isize == 1) {
      i = *p;
    } else if (isize == 2) {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      i = v;
    } else {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      i = v;
    }
    if (i >= a.count) return fail(at + ": sparse index " + std::to_string(i) + " is out of range");
    if (k > 0 && i <= previous) return fail(at + ": sparse indices do not increase");
    previous = i;
    std::memcpy(dense.data() + i * elem, vv->data + voff + k * elem, elem);
  }
  auto& stored = expanded_[index] = std::move(dense);
  return Accessor{stored.data(), elem, a.count, comps, a.componentType, a.normalized};
}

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

namespace {
// Takes `amount` from `used` unless that would pass `limit`; safe from several threads.
bool take(std::atomic<std::size_t>& used, std::size_t amount, std::size_t limit) {
  std::size_t now = used.load(std::memory_order_relaxed);
  do {
    if (amount > limit - now) return false;
  } while (!used.compare_exchange_weak(now, now + amount, std::memory_order_relaxed));
  return true;
}
}  // namespace

Result<void> Reader::spend(std::size_t floats, const What& what) {
  if (!take(spent_, floats, kMaxDecodedFloats)) return fail(what + ": the bundle's decoded vertex and animation data is too large");
  return {};
}

Result<void> Reader::spend_pixels(std::size_t pixels, const What& what) {
  if (!take(pixels_, pixels, kMaxPixels)) return fail(what + ": the bundle's images are too large");
  return {};
}

Reader::Mark Reader::mark() {
  Mark m{spent_.load(), {}};
  std::lock_guard lock(expanded_lock_);
  for (const auto& e : expanded_) m.expanded.push_back(e.first);
  return m;
}

void Reader::rewind(const Mark& m) {
  spent_.store(m.spent);
  std::lock_guard lock(expanded_lock_);
  std::erase_if(expanded_, [&](const auto& e) {
    return std::find(m.expanded.begin(), m.expanded.end(), e.first) == m.expanded.end();
  });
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
