// Checked access to the binary data of a parsed glTF model: compressed views decoded,
// buffer views and accessors bounds-checked, sparse accessors expanded, the budgets kept.
// Their elements are read out in access_values.cpp.
#include "engine/assets/gltf/access.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sv::gltf {

namespace {

// Turns the indices and offsets in a parsed glTF model into pointers that have been checked
// against the data behind them. decode_compressed_views runs first and fills decoded_views_;
// buffer_view then prefers that map over the raw buffers, and accessor builds on buffer_view,
// handing sparse or base-less accessors to expand_sparse. Decoded and expanded bytes are owned by
// the Reader, so the View and Accessor results are borrowed pointers. Decoding and expansion
// charge a shared float budget before they allocate, and mark and rewind restore that budget
// together with the expansion cache.
const char* kMeshopt = "EXT_meshopt_compression";
// The largest size_t, so an unusable number fails ordinary upper-bound tests such as buffer >=
// size without a check of its own.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// A missing key gives the fallback, but a key that is present and negative, too large or not a
// number gives kNone, even where the fallback is 0. A byteOffset of -4 is therefore refused later
// instead of being read as 0.
std::size_t number(const tinygltf::Value& o, const char* key, std::size_t fallback) {
  if (!o.Has(key)) return fallback;
  const tinygltf::Value& v = o.Get(key);
  if (v.IsInt() && v.Get<int>() >= 0) return static_cast<std::size_t>(v.Get<int>());
  // Below 9e15 a double still holds every whole number exactly and the cast to size_t is defined.
  // Fractions are cut off: 12.7 becomes 12.
  if (v.IsNumber() && v.GetNumberAsDouble() >= 0 && v.GetNumberAsDouble() < 9e15)
    return static_cast<std::size_t>(v.GetNumberAsDouble());
  return kNone;
}

// Unlike number(), a value of the wrong type counts as missing, so a filter that is not a string
// reads as NONE.
std::string text(const tinygltf::Value& o, const char* key, const char* fallback) {
  if (!o.Has(key) || !o.Get(key).IsString()) return fallback;
  return o.Get(key).Get<std::string>();
}
}  // namespace

// Works view by view and stops at the first error. decoded_views_ has no lock, so this must finish
// before other threads call buffer_view.
Result<void> Reader::decode_compressed_views() {
  for (std::size_t i = 0; i < m_.bufferViews.size(); ++i) {
    const auto& bv = m_.bufferViews[i];
    if (bv.extensions.empty()) continue;  // most views; the look-up would make a key string
    auto it = bv.extensions.find(kMeshopt);
    if (it == bv.extensions.end()) continue;
    // Kept as a named local because What stores only its address; a lambda written inside the What
    // declaration would be gone before the first error used it.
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
    // Testing the offset first keeps the subtraction from wrapping. With 100 bytes and offset 90,
    // 10 remain, so a length of 20 is refused.
    if (offset > src.size() || length > src.size() - offset)
      return fail(what + " reaches past the end of buffer " + std::to_string(buffer));
    // These caps keep count * stride at or below 2^36, so the products below do not overflow a
    // 64-bit size_t. A kNone stride is caught by the 256 limit.
    if (stride == 0 || stride > 256 || count == kNone || count > (std::size_t(1) << 28))
      return fail(what + " has a bad byteStride or count");
    // Charged before the allocation, so a tiny file claiming a huge count is turned away first.
    // The unit is four bytes: 10 elements of stride 12 are 120 bytes and cost 31.
    if (auto ok = spend(count * stride / 4 + 1, what); !ok) return ok.error();
    std::vector<std::uint8_t> out(count * stride);
    const unsigned char* data = src.data() + offset;
    int rc = -1;
    if (mode == "ATTRIBUTES") {
      // The vertex decoder takes a multiple of four as a precondition, so it has to be tested
      // before the call.
      if (stride % 4) return fail(what + ": attribute stride " + std::to_string(stride) + " is not a multiple of 4");
      rc = meshopt_decodeVertexBuffer(out.data(), count, stride, data, length);
    } else if (mode == "TRIANGLES" || mode == "INDICES") {
      if (stride != 2 && stride != 4) return fail(what + ": index stride must be 2 or 4");
      // Only the triangle codec needs whole triangles; an index sequence may have any length.
      if (mode == "TRIANGLES" && count % 3) return fail(what + ": a triangle list of " + std::to_string(count) + " indices");
      rc = mode == "TRIANGLES" ? meshopt_decodeIndexBuffer(out.data(), count, stride, data, length)
                               : meshopt_decodeIndexSequence(out.data(), count, stride, data, length);
    } else {
      return fail(what + ": mode \"" + mode + "\" is not ATTRIBUTES, TRIANGLES or INDICES");
    }
    if (rc != 0) return fail(what + ": the compressed data does not decode");
    // Filters rewrite the decoded bytes in place, so they run only after the codec has succeeded,
    // and the stride stays the same.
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
    // The view's own byteLength is what accessors are checked against. Fewer decoded bytes are an
    // error; surplus ones are cut off so the size matches the view.
    if (out.size() < bv.byteLength) return fail(what + " decodes to fewer bytes than the view's length");
    out.resize(bv.byteLength);
    decoded_views_[static_cast<int>(i)] = std::move(out);
  }
  return {};
}

Result<View> Reader::buffer_view(int index, const What& what) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_.bufferViews.size())
    return fail(what + ": buffer view " + std::to_string(index) + " does not exist");
  // Looked up before the view's own buffer is examined, so for a compressed view the plain buffer
  // and range it names are never consulted here.
  if (auto d = decoded_views_.find(index); d != decoded_views_.end()) return View{d->second.data(), d->second.size()};
  const auto& bv = m_.bufferViews[static_cast<std::size_t>(index)];
  if (bv.buffer < 0 || static_cast<std::size_t>(bv.buffer) >= m_.buffers.size())
    return fail(what + ": buffer view " + std::to_string(index) + " names buffer " + std::to_string(bv.buffer) +
                ", which does not exist");
  const auto& buf = m_.buffers[static_cast<std::size_t>(bv.buffer)];
  // The same wrap-free order as for compressed views: the offset first, then the length against
  // what is left.
  if (bv.byteOffset > buf.data.size() || bv.byteLength > buf.data.size() - bv.byteOffset)
    return fail(what + ": buffer view " + std::to_string(index) + " (offset " + std::to_string(bv.byteOffset) +
                ", length " + std::to_string(bv.byteLength) + ") reaches past the end of buffer " +
                std::to_string(bv.buffer) + " (" + std::to_string(buf.data.size()) + " bytes)");
  return View{buf.data.data() + bv.byteOffset, bv.byteLength};
}

// On success, elements 0 to count - 1 can be read at base + i * stride with no further bounds
// checks. The pointer leads into the model's buffer, a decoded view or the expansion cache, and
// must not outlive it.
Result<Accessor> Reader::accessor(int index, const What& what) {
  auto spell_at = [&] { return what + ": accessor " + std::to_string(index); };
  const What at(spell_at);
  if (index < 0 || static_cast<std::size_t>(index) >= m_.accessors.size()) return fail(at + " does not exist");
  const auto& a = m_.accessors[static_cast<std::size_t>(index)];
  // With neither a buffer view nor sparse data every element is zero (glTF-Transform writes
  // such accessors for morph targets' normals): made the way a sparse accessor without a base is.
  if (a.sparse.isSparse || a.bufferView < 0) return expand_sparse(index, at);
  // This also validates a.bufferView, which the direct indexing of m_.bufferViews below relies on.
  auto view = buffer_view(a.bufferView, at);
  if (!view) return view.error();
  const int csize = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
  const int comps = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type));
  // tinygltf gives -1 for an unknown type and 8 for doubles; both are refused.
  if (csize <= 0 || csize > 4) return fail(at + " has unknown component type " + std::to_string(a.componentType));
  // Rules out larger matrices, such as MAT4 with 16 components.
  if (comps <= 0 || comps > 4) return fail(at + " has unsupported type " + std::to_string(a.type));
  // Needed before the range test, where count - 1 would wrap for zero.
  if (a.count == 0) return fail(at + " has no elements");
  const std::size_t elem = static_cast<std::size_t>(csize) * static_cast<std::size_t>(comps);
  // A byteStride of 0 means tightly packed: a float VEC3 then steps by 12 bytes.
  const std::size_t stride = m_.bufferViews[static_cast<std::size_t>(a.bufferView)].byteStride
                                 ? m_.bufferViews[static_cast<std::size_t>(a.bufferView)].byteStride
                                 : elem;
  // Also guarantees a divisor above zero in the range test.
  if (stride < elem) return fail(at + ": stride " + std::to_string(stride) + " is smaller than an element");
  const std::size_t start = a.byteOffset;
  const std::size_t csz = static_cast<std::size_t>(csize);
  // Readers of packed data cast the base pointer to float or integer arrays, so the offsets and
  // the stride must be multiples of the component size.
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

// The result is packed, so its stride is the element size whatever the base view used. The index
// was already checked by accessor.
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
  // A hit returns without charging the budget again. Map nodes do not move, so pointers handed out
  // earlier survive later insertions.
  if (auto it = expanded_.find(index); it != expanded_.end())
    return Accessor{it->second.data(), elem, a.count, comps, a.componentType, a.normalized};
  // Bounds the count before it is multiplied: at most 2^26 elements of 16 bytes.
  if (a.count > kMaxDecodedFloats) return fail(at + ": the bundle's decoded vertex and animation data is too large");
  if (auto ok = spend(a.count * elem / 4 + 1, at); !ok) return ok.error();
  auto dense = dense_base(a, elem, at);
  if (!dense) return dense.error();
  if (a.sparse.isSparse)
    if (auto ok = replace_sparse(a, elem, *dense, at); !ok) return ok.error();
  // Stored only once every step has succeeded, so a failed expansion leaves no half-filled entry
  // for the next caller.
  auto& stored = expanded_[index] = std::move(*dense);
  return Accessor{stored.data(), elem, a.count, comps, a.componentType, a.normalized};
}

// The accessor's base elements packed tight, or zeros where it has no buffer view.
Result<std::vector<std::uint8_t>> Reader::dense_base(const tinygltf::Accessor& a, std::size_t elem,
                                                     const What& at) const {
  std::vector<std::uint8_t> dense;
  if (a.bufferView < 0) {
    dense.assign(a.count * elem, 0);  // no base: zeros, as the format says
    return dense;
  }
  auto view = buffer_view(a.bufferView, at);
  if (!view) return view.error();
  const auto& bv = m_.bufferViews[static_cast<std::size_t>(a.bufferView)];
  const std::size_t stride = bv.byteStride ? bv.byteStride : elem;
  // The same range rule as in accessor; expand_sparse has already ruled out a count of zero.
  if (stride < elem || a.byteOffset > view->size || elem > view->size - a.byteOffset ||
      (a.count - 1) > (view->size - a.byteOffset - elem) / stride)
    return fail(at + ": its base reaches past the end of buffer view " + std::to_string(a.bufferView));
  dense.resize(a.count * elem);
  // Closes the gaps between elements: with stride 16 and size 12, element 2 moves from offset 32
  // to 24.
  for (std::size_t i = 0; i < a.count; ++i)
    std::memcpy(dense.data() + i * elem, view->data + a.byteOffset + i * stride, elem);
  return dense;
}

namespace {
// Sizes other than 1 and 2 are read as four bytes, so callers must pass only 1, 2 or 4. The memcpy
// allows an unaligned address.
std::size_t unsigned_at(const std::uint8_t* p, std::size_t size) {
  if (size == 1) return *p;
  if (size == 2) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
}  // namespace

// Writes the sparse elements over `dense`, checking that their indices rise and stay inside.
Result<void> Reader::replace_sparse(const tinygltf::Accessor& a, std::size_t elem, std::vector<std::uint8_t>& dense,
                                    const What& at) const {
  const auto& sp = a.sparse;
  if (sp.count <= 0 || static_cast<std::size_t>(sp.count) > a.count)
    return fail(at + ": sparse count " + std::to_string(sp.count) + " outside 1.." + std::to_string(a.count));
  const std::size_t n = static_cast<std::size_t>(sp.count);
  // Limits the size to the three that unsigned_at reads, and keeps the division by isize below
  // from being by zero.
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
  // Must precede the casts, which would turn a negative offset into a huge one.
  if (sp.indices.byteOffset < 0 || sp.values.byteOffset < 0) return fail(at + ": a negative sparse offset");
  const std::size_t ioff = static_cast<std::size_t>(sp.indices.byteOffset);
  const std::size_t voff = static_cast<std::size_t>(sp.values.byteOffset);
  // Sparse indices and values are read packed. With 10 bytes, offset 4 and 2-byte indices, 3 fit.
  if (ioff > iv->size || n > (iv->size - ioff) / isize)
    return fail(at + ": its sparse indices reach past the end of their buffer view");
  if (voff > vv->size || n > (vv->size - voff) / elem)
    return fail(at + ": its sparse values reach past the end of their buffer view");
  std::size_t previous = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = unsigned_at(iv->data + ioff + k * isize, isize);
    if (i >= a.count) return fail(at + ": sparse index " + std::to_string(i) + " is out of range");
    // Strictly rising order also rules out duplicates: 2, 5, 5 fails at the third. The k > 0 test
    // lets the first index be 0.
    if (k > 0 && i <= previous) return fail(at + ": sparse indices do not increase");
    previous = i;
    std::memcpy(dense.data() + i * elem, vv->data + voff + k * elem, elem);
  }
  return {};
}

namespace {
// Takes `amount` from `used` unless that would pass `limit`; safe from several threads.
bool take(std::atomic<std::size_t>& used, std::size_t amount, std::size_t limit) {
  // Relaxed order is enough because the counter publishes no other data. The total never passes
  // the limit, so limit - now does not wrap: with 90 of 100 used, a request for 20 is refused and
  // nothing is taken.
  std::size_t now = used.load(std::memory_order_relaxed);
  do {
    if (amount > limit - now) return false;
  } while (!used.compare_exchange_weak(now, now + amount, std::memory_order_relaxed));
  return true;
}
}  // namespace

// One running total covers decoded views, expanded accessors and the floats and indices read out.
// A refused request leaves it unchanged.
Result<void> Reader::spend(std::size_t floats, const What& what) {
  if (!take(spent_, floats, kMaxDecodedFloats)) return fail(what + ": the bundle's decoded vertex and animation data is too large");
  return {};
}

// Counted apart from the floats, and not covered by mark and rewind.
Result<void> Reader::spend_pixels(std::size_t pixels, const What& what) {
  if (!take(pixels_, pixels, kMaxPixels)) return fail(what + ": the bundle's images are too large");
  return {};
}

// The total and the key list are read one after the other, so take a mark while no other thread is
// reading accessors.
Reader::Mark Reader::mark() {
  Mark m{spent_.load(), {}};
  std::lock_guard lock(expanded_lock_);
  for (const auto& e : expanded_) m.expanded.push_back(e.first);
  return m;
}

// Entries added since the mark must go along with their charge; if they stayed, the redo would
// find them cached and never pay for them. Erasing frees their bytes, so no Accessor to them may
// still be in use.
void Reader::rewind(const Mark& m) {
  spent_.store(m.spent);
  std::lock_guard lock(expanded_lock_);
  std::erase_if(expanded_, [&](const auto& e) {
    return std::find(m.expanded.begin(), m.expanded.end(), e.first) == m.expanded.end();
  });
}

}  // namespace sv::gltf
