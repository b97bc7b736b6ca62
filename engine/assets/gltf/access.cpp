// Checked access to the binary data of a parsed glTF model.
#include "engine/assets/gltf/access.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sv::gltf {

Result<View> Reader::buffer_view(int index, const std::string& what) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_.bufferViews.size())
    return fail(what + ": buffer view " + std::to_string(index) + " does not exist");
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

Result<Accessor> Reader::accessor(int index, const std::string& what) const {
  const std::string at = what + ": accessor " + std::to_string(index);
  if (index < 0 || static_cast<std::size_t>(index) >= m_.accessors.size()) return fail(at + " does not exist");
  const auto& a = m_.accessors[static_cast<std::size_t>(index)];
  if (a.sparse.isSparse) return fail(at + " is sparse, which bundles do not support");
  if (a.bufferView < 0) return fail(at + " has no buffer view");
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

template <int N>
Result<std::vector<glm::vec<N, float>>> Reader::floats(int index, const std::string& what) {
  auto a = accessor(index, what);
  if (!a) return a.error();
  if (a->components != N)
    return fail(what + ": accessor " + std::to_string(index) + " has " + std::to_string(a->components) +
                " components, expected " + std::to_string(N));
  if (a->component_type != TINYGLTF_COMPONENT_TYPE_FLOAT && !a->normalized)
    return fail(what + ": accessor " + std::to_string(index) + " must be float or normalised integers");
  if (auto ok = spend(a->count * N, what); !ok) return ok.error();
  std::vector<glm::vec<N, float>> out(a->count);
  if (a->component_type == TINYGLTF_COMPONENT_TYPE_FLOAT && a->stride == sizeof(float) * N) {
    // Tightly packed floats, the usual case: one copy, then the finiteness check.
    std::memcpy(out.data(), a->base, a->count * sizeof(float) * N);
    const float* f = &out[0][0];
    for (std::size_t i = 0; i < a->count * N; ++i)
      if (!std::isfinite(f[i]))
        return fail(what + ": accessor " + std::to_string(index) + " holds a value that is not finite");
    return out;
  }
  for (std::size_t i = 0; i < a->count; ++i) {
    const std::uint8_t* p = a->base + i * a->stride;
    for (int c = 0; c < N; ++c) {
      float v = component(p, c, a->component_type);
      if (!std::isfinite(v))
        return fail(what + ": accessor " + std::to_string(index) + " holds a value that is not finite");
      out[i][c] = v;
    }
  }
  return out;
}

Result<std::vector<std::uint32_t>> Reader::indices(int index, const std::string& what) {
  auto a = accessor(index, what);
  if (!a) return a.error();
  if (a->components != 1 || a->normalized ||
      (a->component_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
       a->component_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
       a->component_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT))
    return fail(what + ": index accessor " + std::to_string(index) + " must be scalar unsigned integers");
  if (auto ok = spend(a->count, what); !ok) return ok.error();
  std::vector<std::uint32_t> out(a->count);
  for (std::size_t i = 0; i < a->count; ++i) {
    const std::uint8_t* p = a->base + i * a->stride;
    switch (a->component_type) {
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: out[i] = *p; break;
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        out[i] = v;
        break;
      }
      default: std::memcpy(&out[i], p, 4); break;
    }
  }
  return out;
}

Result<void> Reader::spend(std::size_t floats, const std::string& what) {
  if (floats > kMaxDecodedFloats - spent_) return fail(what + ": the bundle's vertex data is too large");
  spent_ += floats;
  return {};
}

Result<void> Reader::spend_pixels(std::size_t pixels, const std::string& what) {
  if (pixels > kMaxPixels - pixels_) return fail(what + ": the bundle's images are too large");
  pixels_ += pixels;
  return {};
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

template Result<std::vector<glm::vec<1, float>>> Reader::floats<1>(int, const std::string&);
template Result<std::vector<glm::vec<2, float>>> Reader::floats<2>(int, const std::string&);
template Result<std::vector<glm::vec<3, float>>> Reader::floats<3>(int, const std::string&);
template Result<std::vector<glm::vec<4, float>>> Reader::floats<4>(int, const std::string&);

}  // namespace sv::gltf
