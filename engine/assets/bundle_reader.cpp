// The glTF side of model bundles: the .glb reader and writer. tinygltf stays in this file.
//
// tinygltf parses the JSON; everything it would trust blindly (buffer views, accessors,
// image bytes, the node tree) is checked here before a byte is read, and tinygltf itself
// never touches the file system or decodes an image from an unchecked range.
#include <tiny_gltf.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <unordered_map>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/matrix_decompose.hpp>

#include "engine/assets/bundle.h"
#include "engine/assets/files.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"
#include "engine/render/image.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/register.h"
#include "engine/render/renderer.h"

namespace sv {

// ---- Bundle ------------------------------------------------------------------------------

Bundle::Bundle() : store_(std::make_unique<Scene>(/*dormant=*/true)) {}

Bundle::~Bundle() = default;

Node* Bundle::asset(std::string_view asset_name) const {
  for (Node* n : assets)
    if (n->name() == asset_name) return n;
  return nullptr;
}

Node* Bundle::template_node(std::string_view template_name) const {
  for (Node* n : templates)
    if (n->name() == template_name) return n;
  return nullptr;
}

std::vector<std::string> Bundle::asset_names() const {
  std::vector<std::string> out;
  for (Node* n : assets) out.push_back(n->name());
  return out;
}

std::shared_ptr<Resource> Bundle::find_resource(std::string_view kind, std::string_view resource_name) const {
  auto by_name = [&](const auto& list) -> std::shared_ptr<Resource> {
    for (const auto& r : list)
      if (r && r->name == resource_name) return r;
    return nullptr;
  };
  if (kind == ResourceKind<Mesh>::name) return by_name(meshes);
  if (kind == ResourceKind<Material>::name) return by_name(materials);
  if (kind == ResourceKind<Texture>::name) return by_name(textures);
  return nullptr;
}

namespace {

using Json = nlohmann::json;

constexpr std::uint32_t kGlbMagic = 0x46546C67;  // "glTF"
constexpr std::uint32_t kJsonChunk = 0x4E4F534A;
constexpr std::uint32_t kBinChunk = 0x004E4942;
constexpr std::string_view kTemplatesScene = "templates";
constexpr const char* kTextureTransform = "KHR_texture_transform";

// Hostile files must not turn a few bytes into gigabytes: decoded vertex data and pixels
// are budgeted, and the node tree's depth is bounded (the build recurses).
constexpr std::size_t kMaxDecodedFloats = std::size_t(1) << 26;  // 256 MB of floats
constexpr std::size_t kMaxPixels = std::size_t(1) << 26;         // 256 MB of RGBA8
constexpr int kMaxImageSide = 16384;
constexpr int kMaxDepth = 256;

std::uint32_t read_u32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint32_t read_u32_be(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

// ---- tinygltf::Value <-> JSON --------------------------------------------------------------

Json to_json(const tinygltf::Value& v, int depth = 0) {
  if (depth > 64) return nullptr;
  switch (v.Type()) {
    case tinygltf::BOOL_TYPE: return v.Get<bool>();
    case tinygltf::INT_TYPE: return v.Get<int>();
    case tinygltf::REAL_TYPE: return v.Get<double>();
    case tinygltf::STRING_TYPE: return v.Get<std::string>();
    case tinygltf::ARRAY_TYPE: {
      Json a = Json::array();
      for (const auto& e : v.Get<tinygltf::Value::Array>()) a.push_back(to_json(e, depth + 1));
      return a;
    }
    case tinygltf::OBJECT_TYPE: {
      Json o = Json::object();
      for (const auto& [k, e] : v.Get<tinygltf::Value::Object>()) o[k] = to_json(e, depth + 1);
      return o;
    }
    default: return nullptr;
  }
}

tinygltf::Value to_value(const Json& j) {
  switch (j.type()) {
    case Json::value_t::boolean: return tinygltf::Value(j.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
      auto i = j.get<long long>();
      if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max())
        return tinygltf::Value(static_cast<int>(i));
      return tinygltf::Value(static_cast<double>(i));
    }
    case Json::value_t::number_float: return tinygltf::Value(j.get<double>());
    case Json::value_t::string: return tinygltf::Value(j.get<std::string>());
    case Json::value_t::array: {
      tinygltf::Value::Array a;
      for (const auto& e : j) a.push_back(to_value(e));
      return tinygltf::Value(std::move(a));
    }
    case Json::value_t::object: {
      tinygltf::Value::Object o;
      for (const auto& [k, e] : j.items()) o[k] = to_value(e);
      return tinygltf::Value(std::move(o));
    }
    default: return tinygltf::Value();
  }
}

// ---- file system: none ---------------------------------------------------------------------

// Every URI that tinygltf would fetch lands here and is refused; the names are kept for
// the error message.
struct NoFiles {
  std::vector<std::string> asked;
};

bool no_file_exists(const std::string& name, void* user) {
  static_cast<NoFiles*>(user)->asked.push_back(name);
  return false;
}
std::string same_path(const std::string& name, void*) { return name; }
bool no_read(std::vector<unsigned char>*, std::string* err, const std::string& name, void* user) {
  static_cast<NoFiles*>(user)->asked.push_back(name);
  if (err) *err += "external file '" + name + "' refused\n";
  return false;
}
bool no_write(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err) *err += "writing files is not allowed\n";
  return false;
}

// Images are decoded later, from a checked range. A data-URI image's bytes are tinygltf's
// own (safe) copy: keep them, marked by width -1.
bool keep_image_bytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                      const unsigned char* bytes, int size, void*) {
  if (image->bufferView >= 0) return true;
  if (size <= 0) return false;
  image->image.assign(bytes, bytes + size);
  image->width = -1;
  return true;
}

// ---- checked access to the binary data ------------------------------------------------------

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

class Reader {
 public:
  Reader(const tinygltf::Model& m, std::string bundle) : m_(m), bundle_(std::move(bundle)) {}

  Error fail(const std::string& what) const {
    return make_error(ErrorKind::invalid, "bundle " + bundle_ + ": " + what);
  }

  Result<View> buffer_view(int index, const std::string& what) const {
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

  Result<Accessor> accessor(int index, const std::string& what) const {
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

  // Elements as floats, N components each (integer components normalised when flagged).
  template <int N>
  Result<std::vector<glm::vec<N, float>>> floats(int index, const std::string& what) {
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

  Result<std::vector<std::uint32_t>> indices(int index, const std::string& what) {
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

  Result<void> spend(std::size_t floats, const std::string& what) {
    if (floats > kMaxDecodedFloats - spent_) return fail(what + ": the bundle's vertex data is too large");
    spent_ += floats;
    return {};
  }

  Result<void> spend_pixels(std::size_t pixels, const std::string& what) {
    if (pixels > kMaxPixels - pixels_) return fail(what + ": the bundle's images are too large");
    pixels_ += pixels;
    return {};
  }

 private:
  static float component(const std::uint8_t* p, int c, int type) {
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

  const tinygltf::Model& m_;
  std::string bundle_;
  std::size_t spent_ = 0;
  std::size_t pixels_ = 0;
};

// ---- images -------------------------------------------------------------------------------

// Width and height from a PNG or JPEG header, so a tiny file cannot ask for a huge canvas.
bool image_size(const std::uint8_t* p, std::size_t n, int& w, int& h, std::string& format) {
  static const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (n >= 24 && std::memcmp(p, png, 8) == 0 && std::memcmp(p + 12, "IHDR", 4) == 0) {
    std::uint32_t pw = read_u32_be(p + 16), ph = read_u32_be(p + 20);
    if (pw > 0x7FFFFFFF || ph > 0x7FFFFFFF) return false;
    w = static_cast<int>(pw);
    h = static_cast<int>(ph);
    format = "png";
    return true;
  }
  if (n >= 4 && p[0] == 0xFF && p[1] == 0xD8) {
    std::size_t i = 2;
    while (i + 4 <= n) {
      if (p[i] != 0xFF) return false;
      std::uint8_t marker = p[i + 1];
      if (marker == 0xFF) {
        ++i;
        continue;
      }
      if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
        i += 2;
        continue;
      }
      std::size_t len = (std::size_t(p[i + 2]) << 8) | p[i + 3];
      if (len < 2) return false;
      bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (sof) {
        if (i + 9 > n) return false;
        h = (int(p[i + 5]) << 8) | p[i + 6];
        w = (int(p[i + 7]) << 8) | p[i + 8];
        format = "jpeg";
        return true;
      }
      i += 2 + len;
    }
  }
  return false;
}

Result<std::shared_ptr<Image>> decode_image(Reader& r, const std::uint8_t* bytes, std::size_t size,
                                            const std::string& what) {
  int w = 0, h = 0;
  std::string format;
  if (!image_size(bytes, size, w, h, format)) return r.fail(what + " is neither PNG nor JPEG");
  if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide)
    return r.fail(what + " is " + std::to_string(w) + " x " + std::to_string(h) + " pixels, outside 1.." +
                  std::to_string(kMaxImageSide));
  if (auto ok = r.spend_pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), what); !ok)
    return ok.error();
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) return r.fail(what + " is too large");
  tinygltf::Image decoded;
  std::string err, warn;
  if (!tinygltf::LoadImageData(&decoded, 0, &err, &warn, w, h, bytes, static_cast<int>(size), nullptr))
    return r.fail(what + ": cannot decode the " + format + " data");
  if (decoded.width != w || decoded.height != h || decoded.component < 1 || decoded.component > 4)
    return r.fail(what + ": decoded to an unexpected shape");
  const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  const std::size_t bytes_per = static_cast<std::size_t>(decoded.bits == 16 ? 2 : 1);
  const std::size_t comps = static_cast<std::size_t>(decoded.component);
  if (decoded.image.size() < pixels * comps * bytes_per) return r.fail(what + ": decoded data is short");
  auto img = std::make_shared<Image>(w, h);
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint8_t px[4] = {0, 0, 0, 255};
    for (std::size_t c = 0; c < comps; ++c) {
      // 16-bit samples are little-endian in memory; keep the high byte.
      std::size_t at = (i * comps + c) * bytes_per + (bytes_per - 1);
      px[c] = decoded.image[at];
    }
    if (comps == 1 || comps == 2) {  // grey (+ alpha)
      std::uint8_t a = comps == 2 ? px[1] : 255;
      px[1] = px[2] = px[0];
      px[3] = a;
    }
    std::memcpy(&img->pixels[i * 4], px, 4);
  }
  return img;
}

// ---- the engine's space ----------------------------------------------------------------------

Vec3 mirror(Vec3 v) { return {-v.x, v.y, v.z}; }
// Mirroring X turns a rotation about axis a into one about (a.x, -a.y, -a.z) by the same
// angle: the quaternion (w, x, y, z) becomes (w, x, -y, -z).
Quat mirror(Quat q) { return Quat(q.w, q.x, -q.y, -q.z); }

void append_mirrored(std::vector<Vec3>& to, std::vector<Vec3>&& from) {
  for (Vec3& v : from) v.x = -v.x;
  if (to.empty()) to = std::move(from);
  else to.insert(to.end(), from.begin(), from.end());
}

bool finite(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); });
}

// ---- read context: references by index or by name ----------------------------------------

class BundleReadContext final : public ReadContext {
 public:
  BundleReadContext(const Bundle& b, const BundleReadOptions& o) : b_(b), o_(o) {}

  // The node whose components are being read: node paths start at the root of its tree
  // (the asset or template it belongs to).
  void set_origin(Node* n) {
    root_ = n;
    while (root_ && root_->parent()) root_ = root_->parent();
  }

  Node* resolve_node(const Json& ref) override {
    const Json& v = ref.is_object() && ref.contains("node") ? ref["node"] : ref;
    if (ref.is_object() && ref.contains("bundle")) {
      error("nodes of another bundle cannot be referenced: " + ref.dump());
      return nullptr;
    }
    if (v.is_string()) return node_by_path(v.get_ref<const std::string&>());
    return node_at(v, "node", ref);
  }

  Node* resolve_template(const Json& ref) override {
    if (ref.is_object() && ref.contains("bundle")) {
      const Bundle* dep = dependency(ref);
      auto it = ref.find("template");
      if (!dep || it == ref.end() || !it->is_string()) {
        if (dep) error("a template of another bundle is named by a string: " + ref.dump());
        return nullptr;
      }
      return template_named(*dep, it->get<std::string>());
    }
    const Json& v = ref.is_object() && ref.contains("template") ? ref["template"] : ref;
    if (v.is_string()) return template_named(b_, v.get<std::string>());
    return node_at(v, "template", ref);
  }

  std::shared_ptr<Resource> resolve_resource(std::string_view kind, const Json& ref) override {
    const std::string key(kind);
    if (ref.is_object() && ref.contains("bundle")) {
      const Bundle* dep = dependency(ref);
      auto it = ref.find(key);
      if (!dep) return nullptr;
      if (it == ref.end() || !it->is_string()) {
        error("a " + key + " of another bundle is named by a string: " + ref.dump());
        return nullptr;
      }
      auto r = dep->find_resource(kind, it->get<std::string>());
      if (!r) error("bundle " + dep->name + " has no " + key + " \"" + it->get<std::string>() + "\"");
      return r;
    }
    const Json& v = ref.is_object() && ref.contains(key) ? ref[key] : ref;
    // The field's codec reports a miss, naming the reference.
    if (v.is_string()) return b_.find_resource(kind, v.get_ref<const std::string&>());
    if (!v.is_number_integer()) {
      error("a " + key + " reference must be an index or a name: " + ref.dump());
      return nullptr;
    }
    const long long i = v.get<long long>();
    auto pick = [&](const auto& list) -> std::shared_ptr<Resource> {
      if (i < 0 || static_cast<std::size_t>(i) >= list.size()) {
        error("no " + key + " " + std::to_string(i));
        return nullptr;
      }
      return list[static_cast<std::size_t>(i)];
    };
    if (kind == ResourceKind<Mesh>::name) return pick(b_.meshes);
    if (kind == ResourceKind<Material>::name) return pick(b_.materials);
    if (kind == ResourceKind<Texture>::name) return pick(b_.textures);
    error("resources of kind " + key + " cannot be referenced by index");
    return nullptr;
  }

 private:
  // "Frame/LeftBar" below the origin's root; "" is the root itself. A path that starts with
  // the root's own name reads too, since that is how the outliner shows it.
  Node* node_by_path(std::string_view path) {
    Node* n = nullptr;
    if (root_) {
      n = path.empty() ? root_ : root_->find(path);
      if (!n) {
        auto slash = path.find('/');
        if (path.substr(0, slash) == root_->name())
          n = slash == std::string_view::npos ? root_ : root_->find(path.substr(slash + 1));
      }
    }
    if (!n)
      error("no node \"" + std::string(path) + "\" below " + (root_ ? root_->name() : std::string("the asset")));
    return n;
  }

  Node* template_named(const Bundle& in, const std::string& name) {
    Node* n = in.template_node(name);
    if (!n) n = in.asset(name);
    if (!n) error((&in == &b_ ? std::string("no template") : "bundle " + in.name + " has no template") + " \"" +
                  name + "\"");
    return n;
  }

  Node* node_at(const Json& v, const char* what, const Json& ref) {
    if (!v.is_number_integer()) {
      error(std::string("a ") + what + " reference must be a node index or a name: " + ref.dump());
      return nullptr;
    }
    const long long i = v.get<long long>();
    if (i < 0 || static_cast<std::size_t>(i) >= b_.nodes.size() || !b_.nodes[static_cast<std::size_t>(i)]) {
      error(std::string("no ") + what + " at node " + std::to_string(i));
      return nullptr;
    }
    return b_.nodes[static_cast<std::size_t>(i)];
  }

  const Bundle* dependency(const Json& ref) {
    const Json& b = ref["bundle"];
    if (!b.is_string()) {
      error("\"bundle\" must name a bundle: " + ref.dump());
      return nullptr;
    }
    for (const auto& d : o_.dependencies)
      if (d && d->name == b.get<std::string>()) return d.get();
    error("bundle " + b.get<std::string>() + " is not among the loaded dependencies");
    return nullptr;
  }

  const Bundle& b_;
  const BundleReadOptions& o_;
  Node* root_ = nullptr;
};

// ---- the model -> the bundle ---------------------------------------------------------------

class Builder {
 public:
  Builder(const tinygltf::Model& m, Bundle& b, const BundleReadOptions& o) : m_(m), b_(b), o_(o), r_(m, b.name) {}

  Result<void> build() {
    if (auto ok = check_uris(); !ok) return ok;
    if (auto ok = textures(); !ok) return ok;
    if (auto ok = materials(); !ok) return ok;
    b_.meshes.resize(m_.meshes.size());
    for (std::size_t i = 0; i < m_.meshes.size(); ++i)
      if (auto ok = mesh(static_cast<int>(i)); !ok) return ok;

    state_.assign(m_.nodes.size(), 0);
    b_.nodes.assign(m_.nodes.size(), nullptr);
    int default_scene = m_.defaultScene;
    if (default_scene >= static_cast<int>(m_.scenes.size()))
      return r_.fail("the default scene " + std::to_string(default_scene) + " does not exist");
    if (default_scene < 0 && !m_.scenes.empty()) default_scene = 0;
    if (default_scene >= 0)
      if (auto ok = scene(static_cast<std::size_t>(default_scene), b_.assets); !ok) return ok;
    for (std::size_t s = 0; s < m_.scenes.size(); ++s)
      if (static_cast<int>(s) != default_scene && m_.scenes[s].name == kTemplatesScene) {
        if (auto ok = scene(s, b_.templates); !ok) return ok;
        break;
      }
    components();
    return {};
  }

 private:
  Result<void> check_uris() {
    for (std::size_t i = 0; i < m_.buffers.size(); ++i)
      if (!m_.buffers[i].uri.empty() && !tinygltf::IsDataURI(m_.buffers[i].uri))
        return r_.fail("buffer " + std::to_string(i) + " refers to the external file '" + m_.buffers[i].uri +
                       "'; a bundle carries all its data");
    for (std::size_t i = 0; i < m_.images.size(); ++i)
      if (!m_.images[i].uri.empty())
        return r_.fail("image " + std::to_string(i) + " refers to the external file '" + m_.images[i].uri +
                       "'; a bundle carries all its data");
    return {};
  }

  Result<void> textures() {
    std::vector<std::shared_ptr<Image>> images(m_.images.size());
    for (std::size_t i = 0; i < m_.images.size(); ++i) {
      const auto& im = m_.images[i];
      const std::string what = "image " + std::to_string(i);
      Result<std::shared_ptr<Image>> decoded = r_.fail(what + " has no data");
      if (im.bufferView >= 0) {
        auto view = r_.buffer_view(im.bufferView, what);
        if (!view) return view.error();
        decoded = decode_image(r_, view->data, view->size, what);
      } else if (im.width == -1 && !im.image.empty()) {
        decoded = decode_image(r_, im.image.data(), im.image.size(), what);
      }
      if (!decoded) return decoded.error();
      images[i] = std::move(*decoded);
    }
    for (std::size_t i = 0; i < m_.textures.size(); ++i) {
      const auto& t = m_.textures[i];
      if (t.source < 0 || static_cast<std::size_t>(t.source) >= images.size())
        return r_.fail("texture " + std::to_string(i) + " has no image (source " + std::to_string(t.source) + ")");
      auto tex = std::make_shared<Texture>();
      tex->name = !t.name.empty() ? t.name
                  : !m_.images[static_cast<std::size_t>(t.source)].name.empty()
                      ? m_.images[static_cast<std::size_t>(t.source)].name
                      : "texture" + std::to_string(i);
      tex->image = images[static_cast<std::size_t>(t.source)];
      if (t.sampler >= 0) {
        if (static_cast<std::size_t>(t.sampler) >= m_.samplers.size())
          return r_.fail("texture " + std::to_string(i) + " names sampler " + std::to_string(t.sampler) +
                         ", which does not exist");
        tex->repeat = m_.samplers[static_cast<std::size_t>(t.sampler)].wrapS != TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
      }
      b_.textures.push_back(std::move(tex));
    }
    return {};
  }

  Result<std::shared_ptr<Texture>> texture(int index, const std::string& what) {
    if (index < 0 || static_cast<std::size_t>(index) >= b_.textures.size())
      return r_.fail(what + " names texture " + std::to_string(index) + ", which does not exist");
    return b_.textures[static_cast<std::size_t>(index)];
  }

  Result<void> materials() {
    for (std::size_t i = 0; i < m_.materials.size(); ++i) {
      const auto& gm = m_.materials[i];
      const std::string what = "material " + std::to_string(i);
      Json extras = to_json(gm.extras);
      if (!extras.is_object()) extras = Json::object();
      std::string shader_name = "Standard";
      if (auto it = extras.find("shader"); it != extras.end() && it->is_string() && !it->get<std::string>().empty())
        shader_name = it->get<std::string>();
      std::shared_ptr<Shader> shader = find_shader(shader_name);
      if (!shader) {
        // A placeholder of that name, so that re-binding by name finds the app's shader.
        shader = std::make_shared<Shader>(shader_name, std::vector<ShaderProperty>{});
      }
      auto mat = std::make_shared<Material>(shader, gm.name.empty() ? "material" + std::to_string(i) : gm.name);
      const auto& pbr = gm.pbrMetallicRoughness;
      if (pbr.baseColorFactor.size() == 4 && finite(pbr.baseColorFactor))
        mat->set_color(Material::main_color_property,
                       Color{float(pbr.baseColorFactor[0]), float(pbr.baseColorFactor[1]),
                             float(pbr.baseColorFactor[2]), float(pbr.baseColorFactor[3])});
      if (pbr.baseColorTexture.index >= 0) {
        auto tex = texture(pbr.baseColorTexture.index, what);
        if (!tex) return tex.error();
        mat->set_texture(Material::main_texture_property, *tex);
        Vec2 scale{1, 1}, offset{0, 0};
        if (auto it = pbr.baseColorTexture.extensions.find(kTextureTransform);
            it != pbr.baseColorTexture.extensions.end()) {
          Json tt = to_json(it->second);
          read_vec2(tt, "scale", scale);
          read_vec2(tt, "offset", offset);
        }
        set_transform(*mat, Material::main_texture_property, scale, offset);
      }
      if (gm.alphaMode == "MASK") mat->set_alpha_mode(AlphaMode::mask);
      else if (gm.alphaMode == "BLEND") mat->set_alpha_mode(AlphaMode::blend);
      if (std::isfinite(gm.alphaCutoff)) mat->set_alpha_cutoff(static_cast<float>(gm.alphaCutoff));
      mat->set_double_sided(gm.doubleSided);

      if (auto it = extras.find("vectors"); it != extras.end() && it->is_object())
        for (const auto& [name, v] : it->items()) {
          Vec4 vec{0};
          if (read_floats(v, &vec.x, 4)) mat->set_vector(name, vec);
        }
      if (auto it = extras.find("floats"); it != extras.end() && it->is_object())
        for (const auto& [name, v] : it->items())
          if (v.is_number()) mat->set_float(name, v.get<float>());
      if (auto it = extras.find("textures"); it != extras.end() && it->is_object())
        for (const auto& [name, v] : it->items()) {
          if (!v.is_object() || !v.contains("index") || !v["index"].is_number_integer())
            return r_.fail(what + ": texture property " + name + " needs an \"index\"");
          auto tex = texture(v["index"].get<int>(), what + " property " + name);
          if (!tex) return tex.error();
          mat->set_texture(name, *tex);
          Vec2 scale{1, 1}, offset{0, 0};
          read_vec2(v, "scale", scale);
          read_vec2(v, "offset", offset);
          set_transform(*mat, name, scale, offset);
        }
      if (auto it = extras.find("renderQueue"); it != extras.end() && it->is_number_integer())
        mat->set_render_queue(it->get<int>());
      b_.materials.push_back(std::move(mat));
    }
    return {};
  }

  static bool read_floats(const Json& j, float* out, int n) {
    if (!j.is_array() || static_cast<int>(j.size()) != n) return false;
    for (int i = 0; i < n; ++i) {
      if (!j[static_cast<std::size_t>(i)].is_number()) return false;
      float v = j[static_cast<std::size_t>(i)].get<float>();
      if (!std::isfinite(v)) return false;
      out[i] = v;
    }
    return true;
  }
  static void read_vec2(const Json& j, const char* key, Vec2& out) {
    if (auto it = j.find(key); it != j.end()) {
      Vec2 v;
      if (read_floats(*it, &v.x, 2)) out = v;
    }
  }
  // glTF measures texture space from the top, the engine from the bottom.
  static void set_transform(Material& m, std::string_view prop, Vec2 scale, Vec2 offset) {
    m.set_texture_scale(prop, scale);
    m.set_texture_offset(prop, {offset.x, 1.0f - scale.y - offset.y});
  }

  Result<void> mesh(int index) {
    const auto& gm = m_.meshes[static_cast<std::size_t>(index)];
    const std::string what = "mesh " + std::to_string(index);
    if (gm.primitives.empty()) return r_.fail(what + " has no primitives");
    const std::size_t target_count = gm.primitives[0].targets.size();
    bool shared = true;
    for (const auto& p : gm.primitives) {
      if (p.targets.size() != target_count)
        return r_.fail(what + ": its primitives have different numbers of morph targets");
      if (p.attributes != gm.primitives[0].attributes || p.targets != gm.primitives[0].targets) shared = false;
    }

    std::vector<Vec3> positions, normals;
    std::vector<Vec2> uvs;
    std::vector<std::vector<Vec3>> dpos(target_count), dnorm(target_count);
    bool all_normals = true, any_uvs = false;
    for (const auto& p : gm.primitives) {
      all_normals &= p.attributes.count("NORMAL") > 0;
      any_uvs |= p.attributes.count("TEXCOORD_0") > 0;
    }
    auto mesh = std::make_shared<Mesh>(gm.name.empty() ? "mesh" + std::to_string(index) : gm.name);
    mesh->set_submesh_count(gm.primitives.size());

    std::size_t base = 0, count = 0;
    for (std::size_t pi = 0; pi < gm.primitives.size(); ++pi) {
      const auto& p = gm.primitives[pi];
      const std::string pw = what + " primitive " + std::to_string(pi);
      // Primitives sharing their accessors share the first one's vertices (base 0).
      if (!shared || pi == 0) {
        base = positions.size();
        auto pos_it = p.attributes.find("POSITION");
        if (pos_it == p.attributes.end()) return r_.fail(pw + " has no POSITION");
        auto pos = r_.floats<3>(pos_it->second, pw + " POSITION");
        if (!pos) return pos.error();
        count = pos->size();
        append_mirrored(positions, std::move(*pos));
        if (all_normals) {
          auto nor = r_.floats<3>(p.attributes.at("NORMAL"), pw + " NORMAL");
          if (!nor) return nor.error();
          if (nor->size() != count) return r_.fail(pw + ": NORMAL and POSITION differ in length");
          append_mirrored(normals, std::move(*nor));
        }
        if (any_uvs) {
          if (auto it = p.attributes.find("TEXCOORD_0"); it != p.attributes.end()) {
            auto uv = r_.floats<2>(it->second, pw + " TEXCOORD_0");
            if (!uv) return uv.error();
            if (uv->size() != count) return r_.fail(pw + ": TEXCOORD_0 and POSITION differ in length");
            for (Vec2& v : *uv) v.y = 1.0f - v.y;
            if (uvs.empty()) uvs = std::move(*uv);
            else uvs.insert(uvs.end(), uv->begin(), uv->end());
          } else {
            uvs.resize(uvs.size() + count, Vec2(0));
          }
        }
        for (std::size_t t = 0; t < target_count; ++t) {
          const auto& target = p.targets[t];
          const std::string tw = pw + " target " + std::to_string(t);
          if (auto it = target.find("POSITION"); it != target.end()) {
            auto d = r_.floats<3>(it->second, tw + " POSITION");
            if (!d) return d.error();
            if (d->size() != count) return r_.fail(tw + ": POSITION and the mesh's POSITION differ in length");
            append_mirrored(dpos[t], std::move(*d));
          } else {
            dpos[t].resize(dpos[t].size() + count, Vec3(0));
          }
          if (auto it = target.find("NORMAL"); it != target.end()) {
            auto d = r_.floats<3>(it->second, tw + " NORMAL");
            if (!d) return d.error();
            if (d->size() != count) return r_.fail(tw + ": NORMAL and the mesh's POSITION differ in length");
            dnorm[t].resize(dpos[t].size() - count, Vec3(0));
            append_mirrored(dnorm[t], std::move(*d));
          } else if (!dnorm[t].empty()) {
            dnorm[t].resize(dpos[t].size(), Vec3(0));
          }
        }
      }

      std::vector<std::uint32_t> idx;
      if (p.indices >= 0) {
        auto ind = r_.indices(p.indices, pw + " indices");
        if (!ind) return ind.error();
        idx = std::move(*ind);
      } else {
        if (auto ok = r_.spend(count, pw); !ok) return ok.error();
        idx.resize(count);
        for (std::size_t i = 0; i < count; ++i) idx[i] = static_cast<std::uint32_t>(i);
      }
      for (std::uint32_t i : idx)
        if (i >= count)
          return r_.fail(pw + ": index " + std::to_string(i) + " is out of range (" + std::to_string(count) +
                         " vertices)");
      std::vector<std::uint32_t> tris;
      if (auto ok = triangles(p.mode, idx, tris, pw); !ok) return ok;
      // Reverse the winding: mirroring one axis turns every triangle inside out.
      for (std::size_t i = 0; i + 2 < tris.size(); i += 3) std::swap(tris[i + 1], tris[i + 2]);
      for (auto& i : tris) i += static_cast<std::uint32_t>(base);
      mesh->set_indices(std::move(tris), pi);
    }

    mesh->set_positions(std::move(positions));
    if (all_normals) mesh->set_normals(std::move(normals));
    if (any_uvs) mesh->set_uvs(std::move(uvs));
    if (!all_normals) mesh->recalculate_normals();

    Json extras = to_json(gm.extras);
    Json names = extras.is_object() && extras.contains("targetNames") ? extras["targetNames"] : Json();
    for (std::size_t t = 0; t < target_count; ++t) {
      BlendShape s;
      s.name = names.is_array() && t < names.size() && names[t].is_string() ? names[t].get<std::string>()
                                                                           : "target" + std::to_string(t);
      s.delta_positions = std::move(dpos[t]);
      if (!dnorm[t].empty()) {
        dnorm[t].resize(s.delta_positions.size(), Vec3(0));
        s.delta_normals = std::move(dnorm[t]);
      }
      auto added = mesh->add_blend_shape(std::move(s));
      if (!added) return r_.fail(what + ": " + added.error().message);
    }
    if (auto ok = mesh->validate(); !ok) return r_.fail(what + ": " + ok.error().message);
    b_.meshes[static_cast<std::size_t>(index)] = std::move(mesh);
    return {};
  }

  Result<void> triangles(int mode, const std::vector<std::uint32_t>& idx, std::vector<std::uint32_t>& out,
                         const std::string& what) {
    switch (mode) {
      case TINYGLTF_MODE_TRIANGLES:
        if (idx.size() % 3 != 0)
          return r_.fail(what + ": " + std::to_string(idx.size()) + " indices do not make whole triangles");
        out = idx;
        return {};
      case TINYGLTF_MODE_TRIANGLE_STRIP:
        for (std::size_t i = 2; i < idx.size(); ++i) {
          if (i % 2 == 0) out.insert(out.end(), {idx[i - 2], idx[i - 1], idx[i]});
          else out.insert(out.end(), {idx[i - 1], idx[i - 2], idx[i]});
        }
        return {};
      case TINYGLTF_MODE_TRIANGLE_FAN:
        for (std::size_t i = 2; i < idx.size(); ++i) out.insert(out.end(), {idx[0], idx[i - 1], idx[i]});
        return {};
      default:
        return r_.fail(what + ": primitive mode " + std::to_string(mode) + " is not supported (triangles only)");
    }
  }

  Result<void> scene(std::size_t s, std::vector<Node*>& roots) {
    for (int n : m_.scenes[s].nodes) {
      const std::string what = "scene " + std::to_string(s) + " root " + std::to_string(n);
      if (n < 0 || static_cast<std::size_t>(n) >= m_.nodes.size()) return r_.fail(what + " does not exist");
      if (state_[static_cast<std::size_t>(n)] == 2) {
        if (b_.nodes[static_cast<std::size_t>(n)]->parent())
          return r_.fail(what + " is also the child of another node");
        roots.push_back(b_.nodes[static_cast<std::size_t>(n)]);
        continue;
      }
      auto made = node(n, nullptr, 0);
      if (!made) return made.error();
      roots.push_back(*made);
    }
    return {};
  }

  Result<Node*> node(int index, Node* parent, int depth) {
    const auto i = static_cast<std::size_t>(index);
    const std::string what = "node " + std::to_string(index);
    if (depth > kMaxDepth) return r_.fail(what + " is nested more than " + std::to_string(kMaxDepth) + " deep");
    if (state_[i] == 1) return r_.fail(what + " is its own ancestor");
    if (state_[i] == 2) return r_.fail(what + " has more than one parent");
    state_[i] = 1;
    const auto& gn = m_.nodes[i];
    Node& n = b_.store().create_node(gn.name.empty() ? "node" + std::to_string(index) : gn.name, parent);
    b_.nodes[i] = &n;

    if (auto ok = transform(gn, n, what); !ok) return ok.error();
    if (gn.mesh >= 0) {
      if (static_cast<std::size_t>(gn.mesh) >= b_.meshes.size())
        return r_.fail(what + " names mesh " + std::to_string(gn.mesh) + ", which does not exist");
      if (auto ok = renderer(gn, n, what); !ok) return ok.error();
    }
    Json extras = to_json(gn.extras);
    if (extras.is_object()) {
      if (auto it = extras.find("tag"); it != extras.end() && it->is_string()) n.set_tag(it->get<std::string>());
      if (auto it = extras.find("active"); it != extras.end() && it->is_boolean()) n.set_active(it->get<bool>());
      if (auto it = extras.find("components"); it != extras.end()) pending_.push_back({&n, index, *it});
    }
    for (int c : gn.children) {
      if (c < 0 || static_cast<std::size_t>(c) >= m_.nodes.size())
        return r_.fail(what + " has child " + std::to_string(c) + ", which does not exist");
      auto child = node(c, &n, depth + 1);
      if (!child) return child.error();
    }
    state_[i] = 2;
    return &n;
  }

  Result<void> transform(const tinygltf::Node& gn, Node& n, const std::string& what) {
    if (gn.matrix.size() == 16) {
      if (!finite(gn.matrix)) return r_.fail(what + " has a matrix with values that are not finite");
      Mat4 m;
      for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) m[c][r] = static_cast<float>(gn.matrix[static_cast<std::size_t>(c * 4 + r)]);
      const Mat4 s = glm::scale(Mat4(1.0f), Vec3(-1, 1, 1));
      m = s * m * s;
      Vec3 scale, translation, skew;
      Vec4 perspective;
      Quat rotation;
      if (!glm::decompose(m, scale, rotation, translation, skew, perspective) || !std::isfinite(rotation.w))
        return r_.fail(what + " has a matrix that is not a translation, rotation and scale");
      n.transform().set_local_position(translation);
      n.transform().set_local_rotation(rotation);
      n.transform().set_local_scale(scale);
      return {};
    }
    if (!gn.matrix.empty()) return r_.fail(what + " has a matrix of " + std::to_string(gn.matrix.size()) + " values");
    if (!finite(gn.translation) || !finite(gn.rotation) || !finite(gn.scale))
      return r_.fail(what + " has a transform with values that are not finite");
    if (gn.translation.size() == 3)
      n.transform().set_local_position(
          mirror(Vec3(float(gn.translation[0]), float(gn.translation[1]), float(gn.translation[2]))));
    else if (!gn.translation.empty()) return r_.fail(what + " has a translation that is not 3 numbers");
    if (gn.rotation.size() == 4) {
      Quat q(float(gn.rotation[3]), float(gn.rotation[0]), float(gn.rotation[1]), float(gn.rotation[2]));
      if (glm::length(q) < 1e-6f) return r_.fail(what + " has a zero rotation quaternion");
      n.transform().set_local_rotation(mirror(q));
    } else if (!gn.rotation.empty()) {
      return r_.fail(what + " has a rotation that is not 4 numbers");
    }
    if (gn.scale.size() == 3)
      n.transform().set_local_scale(Vec3(float(gn.scale[0]), float(gn.scale[1]), float(gn.scale[2])));
    else if (!gn.scale.empty()) return r_.fail(what + " has a scale that is not 3 numbers");
    return {};
  }

  Result<void> renderer(const tinygltf::Node& gn, Node& n, const std::string& what) {
    const auto& gm = m_.meshes[static_cast<std::size_t>(gn.mesh)];
    const auto& mesh = b_.meshes[static_cast<std::size_t>(gn.mesh)];
    std::vector<std::shared_ptr<Material>> mats;
    for (const auto& p : gm.primitives) {
      if (p.material < 0) {
        mats.push_back(default_material());
      } else if (static_cast<std::size_t>(p.material) >= b_.materials.size()) {
        return r_.fail(what + ": mesh " + std::to_string(gn.mesh) + " names material " + std::to_string(p.material) +
                       ", which does not exist");
      } else {
        mats.push_back(b_.materials[static_cast<std::size_t>(p.material)]);
      }
    }
    if (mesh->blend_shape_count() > 0) {
      auto& r = n.add_component<BlendShapeRenderer>();
      r.set_shared_mesh(mesh);
      r.set_shared_materials(std::move(mats));
      const std::vector<double>& w = !gn.weights.empty() ? gn.weights : gm.weights;
      if (!finite(w)) return r_.fail(what + " has morph weights that are not finite");
      for (std::size_t i = 0; i < w.size() && i < mesh->blend_shape_count(); ++i)
        if (w[i] != 0) r.set_blend_shape_weight(static_cast<int>(i), static_cast<float>(w[i] * 100.0));
    } else {
      n.add_component<MeshFilter>().mesh = mesh;
      n.add_component<MeshRenderer>().set_shared_materials(std::move(mats));
    }
    return {};
  }

  // Components after every node exists, fields after every component exists, so that
  // references may point anywhere in the bundle.
  void components() {
    BundleReadContext ctx(b_, o_);
    struct Made {
      Component* c;
      const TypeInfo* t;
      const Json* fields;
      std::string where;
    };
    std::vector<Made> made;
    auto warn = [&](const std::string& s) { b_.warnings.push_back("bundle " + b_.name + ": " + s); };
    for (auto& p : pending_) {
      const std::string where = "node " + std::to_string(p.index) + " (" + p.node->name() + ")";
      if (!p.list.is_array()) {
        warn(where + ": \"components\" is not a list");
        continue;
      }
      for (std::size_t i = 0; i < p.list.size(); ++i) {
        const Json& cj = p.list[i];
        std::string type = cj.is_object() && cj.contains("type") && cj["type"].is_string()
                               ? cj["type"].get<std::string>()
                               : std::string();
        const TypeInfo* t = Registry::instance().find(type);
        if (!t || !t->factory) {
          warn(where + ": component type \"" + type + "\" is not known here; skipped");
          continue;
        }
        Component& c = p.node->attach(t->factory());
        if (auto e = cj.find("enabled"); e != cj.end() && e->is_boolean()) c.set_enabled(e->get<bool>());
        if (auto f = cj.find("fields"); f != cj.end()) made.push_back({&c, t, &*f, where + "." + type});
      }
    }
    for (auto& m : made) {
      ctx.set_origin(&m.c->node());
      if (!m.fields->is_object()) {
        warn(m.where + ": \"fields\" is not an object");
        continue;
      }
      ctx.push(m.where);
      for (const auto& [key, value] : m.fields->items()) {
        const FieldInfo* f = m.t->field(key);
        if (!f) {
          ctx.error("unknown field \"" + key + "\"");
          continue;
        }
        f->read(*m.c, value, ctx);
      }
      ctx.pop();
    }
    for (const auto& e : ctx.errors()) warn(e);
    if (o_.log_warnings)
      for (const auto& w : b_.warnings) log_warning(w);
  }

  struct Pending {
    Node* node;
    int index;
    Json list;
  };

  const tinygltf::Model& m_;
  Bundle& b_;
  const BundleReadOptions& o_;
  Reader r_;
  std::vector<int> state_;  // 0 not built, 1 being built, 2 built
  std::vector<Pending> pending_;
};

Result<void> check_container(std::span<const std::uint8_t> glb, const std::string& name) {
  auto bad = [&](const std::string& s) { return make_error(ErrorKind::parse, "bundle " + name + ": " + s); };
  if (glb.size() < 12)
    return bad("truncated: " + std::to_string(glb.size()) + " bytes, a glb header alone is 12");
  if (read_u32(glb.data()) != kGlbMagic) return bad("not a glTF binary (bad magic)");
  if (std::uint32_t v = read_u32(glb.data() + 4); v != 2)
    return bad("glb version " + std::to_string(v) + ", only version 2 is read");
  const std::uint32_t length = read_u32(glb.data() + 8);
  if (length > glb.size())
    return bad("truncated: the header announces " + std::to_string(length) + " bytes, " +
               std::to_string(glb.size()) + " arrived");
  if (length < glb.size()) return bad(std::to_string(glb.size() - length) + " bytes after the announced end");
  if (length < 20) return bad("truncated: no JSON chunk");
  const std::uint32_t json_len = read_u32(glb.data() + 12);
  if (read_u32(glb.data() + 16) != kJsonChunk) return bad("the first chunk is not JSON");
  if (json_len == 0 || json_len > length - 20)
    return bad("truncated: the JSON chunk announces " + std::to_string(json_len) + " bytes, " +
               std::to_string(length - 20) + " remain");
  std::size_t at = 20 + static_cast<std::size_t>(json_len);
  if (at < length) {
    if (length - at < 8) return bad("truncated: a chunk header is cut off");
    const std::uint32_t bin_len = read_u32(glb.data() + at);
    if (read_u32(glb.data() + at + 4) != kBinChunk) return bad("the second chunk is not BIN");
    if (bin_len > length - at - 8)
      return bad("truncated: the BIN chunk announces " + std::to_string(bin_len) + " bytes, " +
                 std::to_string(length - at - 8) + " remain");
  }
  return {};
}

}  // namespace

Result<std::shared_ptr<Bundle>> read_bundle(std::span<const std::uint8_t> glb, std::string name,
                                            const BundleReadOptions& options) {
  register_render_types();
  if (auto ok = check_container(glb, name); !ok) return ok.error();
  if (glb.size() > std::numeric_limits<unsigned int>::max())
    return make_error(ErrorKind::invalid, "bundle " + name + " is too large");

  tinygltf::TinyGLTF loader;
  NoFiles files;
  loader.SetFsCallbacks({&no_file_exists, &same_path, &no_read, &no_write, &files});
  loader.SetImageLoader(&keep_image_bytes, nullptr);
  tinygltf::Model model;
  std::string err, warn;
  bool loaded = false;
  try {
    loaded = loader.LoadBinaryFromMemory(&model, &err, &warn, glb.data(), static_cast<unsigned int>(glb.size()), "",
                                         tinygltf::REQUIRE_VERSION);
  } catch (const std::exception& e) {
    err += e.what();
  }
  if (!loaded) {
    if (!files.asked.empty())
      return make_error(ErrorKind::invalid, "bundle " + name + " refers to the external file '" + files.asked[0] +
                                                "'; a bundle carries all its data");
    while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
    return make_error(ErrorKind::parse, "bundle " + name + " is not valid glTF: " + err);
  }

  auto bundle = std::make_shared<Bundle>();
  bundle->name = std::move(name);
  for (const auto& d : options.dependencies)
    if (d) bundle->dependencies.push_back(d->name);
  Builder builder(model, *bundle, options);
  try {
    if (auto ok = builder.build(); !ok) return ok.error();
  } catch (const std::exception& e) {
    // Every expected fault is checked; this keeps an unforeseen one (a field type of some
    // component throwing on odd JSON) a refusal rather than a crash.
    return make_error(ErrorKind::invalid, "bundle " + bundle->name + ": " + e.what());
  }
  return bundle;
}

Result<std::shared_ptr<Bundle>> read_bundle_file(const std::filesystem::path& file, std::string name,
                                                 const BundleReadOptions& options) {
  auto bytes = read_file_bytes(file);
  if (!bytes) return bytes.error();
  return read_bundle(*bytes, std::move(name), options);
}

// ---- writing ---------------------------------------------------------------------------------

namespace {

void put_u32_be(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void png_chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  put_u32_be(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
  put_u32_be(out, static_cast<std::uint32_t>(crc));
}

class Writer {
 public:
  explicit Writer(const BundleSource& s) : s_(s) {}

  Result<std::vector<std::uint8_t>> write() {
    if (auto ok = check(); !ok) return ok.error();
    m_.asset.version = "2.0";
    m_.asset.generator = s_.generator;
    m_.buffers.emplace_back();
    if (auto ok = textures(); !ok) return ok.error();
    if (auto ok = materials(); !ok) return ok.error();
    if (auto ok = nodes(); !ok) return ok.error();
    tinygltf::Scene main;
    main.name = "Scene";
    main.nodes = s_.assets;
    m_.scenes.push_back(std::move(main));
    if (!s_.templates.empty()) {
      tinygltf::Scene t;
      t.name = std::string(kTemplatesScene);
      t.nodes = s_.templates;
      m_.scenes.push_back(std::move(t));
    }
    m_.defaultScene = 0;
    if (uses_transform_) m_.extensionsUsed.push_back(kTextureTransform);
    m_.buffers[0].data = std::move(bin_);
    if (m_.buffers[0].data.empty()) m_.buffers.clear();

    std::ostringstream out;
    tinygltf::TinyGLTF writer;
    if (!writer.WriteGltfSceneToStream(&m_, out, false, true))
      return make_error(ErrorKind::io, "cannot serialise the glb");
    std::string s = out.str();
    return std::vector<std::uint8_t>(s.begin(), s.end());
  }

 private:
  Error bad(const std::string& s) const { return make_error(ErrorKind::invalid, "cannot write bundle: " + s); }

  Result<void> check() {
    auto in = [](int i, std::size_t n) { return i >= 0 && static_cast<std::size_t>(i) < n; };
    std::vector<int> parents(s_.nodes.size(), -1);
    for (std::size_t i = 0; i < s_.nodes.size(); ++i) {
      const auto& n = s_.nodes[i];
      const std::string what = "node " + std::to_string(i) + " (" + n.name + ")";
      if (n.mesh >= 0 && !in(n.mesh, s_.meshes.size())) return bad(what + " names a mesh that is not listed");
      if (n.mesh >= 0 && !s_.meshes[static_cast<std::size_t>(n.mesh)]) return bad(what + " names an empty mesh slot");
      for (int m : n.materials)
        if (m >= 0 && !in(m, s_.materials.size())) return bad(what + " names a material that is not listed");
      for (int c : n.children) {
        if (!in(c, s_.nodes.size())) return bad(what + " has a child that is not listed");
        if (parents[static_cast<std::size_t>(c)] >= 0 || c == static_cast<int>(i))
          return bad("node " + std::to_string(c) + " has more than one parent");
        parents[static_cast<std::size_t>(c)] = static_cast<int>(i);
      }
    }
    for (const auto* roots : {&s_.assets, &s_.templates})
      for (int r : *roots) {
        if (!in(r, s_.nodes.size())) return bad("scene root " + std::to_string(r) + " is not listed");
        if (parents[static_cast<std::size_t>(r)] >= 0) return bad("scene root " + std::to_string(r) + " has a parent");
      }
    // A cycle among non-roots would never be reached from a scene but still breaks readers.
    for (std::size_t i = 0; i < s_.nodes.size(); ++i) {
      std::size_t steps = 0;
      for (int p = parents[i]; p >= 0; p = parents[static_cast<std::size_t>(p)])
        if (++steps > s_.nodes.size()) return bad("node " + std::to_string(i) + " is its own ancestor");
    }
    for (std::size_t i = 0; i < s_.meshes.size(); ++i) {
      const auto& m = s_.meshes[i];
      if (!m) continue;
      if (auto ok = m->validate(); !ok) return bad("mesh " + m->name + ": " + ok.error().message);
      if (m->vertex_count() == 0) return bad("mesh " + m->name + " has no vertices");
      for (std::size_t sm = 0; sm < std::max<std::size_t>(m->submesh_count(), 1); ++sm)
        if (m->submesh_count() == 0 || m->indices(sm).empty())
          return bad("mesh " + m->name + " submesh " + std::to_string(sm) + " has no triangles");
    }
    for (const auto& t : s_.textures)
      if (!t || !t->image || t->image->empty() ||
          t->image->pixels.size() != static_cast<std::size_t>(t->image->width) * t->image->height * 4)
        return bad("texture " + (t ? t->name : std::string("(null)")) + " has no pixels");
    return {};
  }

  int view(const void* data, std::size_t size, int target) {
    while (bin_.size() % 4) bin_.push_back(0);
    tinygltf::BufferView bv;
    bv.buffer = 0;
    bv.byteOffset = bin_.size();
    bv.byteLength = size;
    bv.target = target;
    const auto* p = static_cast<const std::uint8_t*>(data);
    bin_.insert(bin_.end(), p, p + size);
    m_.bufferViews.push_back(bv);
    return static_cast<int>(m_.bufferViews.size() - 1);
  }

  template <int N>
  int accessor(const std::vector<glm::vec<N, float>>& v, bool bounds) {
    tinygltf::Accessor a;
    a.bufferView = view(v.data(), v.size() * sizeof(float) * N, TINYGLTF_TARGET_ARRAY_BUFFER);
    a.byteOffset = 0;
    a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    a.count = v.size();
    a.type = N == 2 ? TINYGLTF_TYPE_VEC2 : N == 3 ? TINYGLTF_TYPE_VEC3 : TINYGLTF_TYPE_VEC4;
    a.normalized = false;
    if (bounds && !v.empty()) {
      glm::vec<N, float> lo = v[0], hi = v[0];
      for (const auto& e : v) {
        lo = glm::min(lo, e);
        hi = glm::max(hi, e);
      }
      for (int c = 0; c < N; ++c) {
        a.minValues.push_back(lo[c]);
        a.maxValues.push_back(hi[c]);
      }
    }
    m_.accessors.push_back(std::move(a));
    return static_cast<int>(m_.accessors.size() - 1);
  }

  int index_accessor(const std::vector<std::uint32_t>& idx, std::size_t vertex_count) {
    tinygltf::Accessor a;
    a.byteOffset = 0;
    a.count = idx.size();
    a.type = TINYGLTF_TYPE_SCALAR;
    a.normalized = false;
    if (vertex_count <= 0xFFFF) {
      std::vector<std::uint16_t> small(idx.begin(), idx.end());
      a.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
      a.bufferView = view(small.data(), small.size() * 2, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    } else {
      a.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
      a.bufferView = view(idx.data(), idx.size() * 4, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    }
    m_.accessors.push_back(std::move(a));
    return static_cast<int>(m_.accessors.size() - 1);
  }

  Result<void> textures() {
    for (std::size_t i = 0; i < s_.textures.size(); ++i) {
      const auto& t = *s_.textures[i];
      std::vector<std::uint8_t> png = encode_png(t.image->width, t.image->height, t.image->pixels);
      tinygltf::Image im;
      im.name = t.name;
      im.mimeType = "image/png";
      im.bufferView = view(png.data(), png.size(), 0);
      m_.images.push_back(std::move(im));
      tinygltf::Sampler sm;
      sm.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
      sm.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
      sm.wrapS = sm.wrapT = t.repeat ? TINYGLTF_TEXTURE_WRAP_REPEAT : TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
      m_.samplers.push_back(sm);
      tinygltf::Texture tx;
      tx.name = t.name;
      tx.source = static_cast<int>(i);
      tx.sampler = static_cast<int>(i);
      m_.textures.push_back(std::move(tx));
      texture_index_[s_.textures[i].get()] = static_cast<int>(i);
    }
    return {};
  }

  Result<int> texture_index(const std::shared_ptr<Texture>& t, const std::string& what) {
    auto it = texture_index_.find(t.get());
    if (it == texture_index_.end()) return bad(what + " uses texture " + t->name + ", which is not listed");
    return it->second;
  }

  // Inverse of the reader's texture transform (glTF measures from the top).
  static Json transform_json(Vec2 scale, Vec2 offset) {
    return Json{{"scale", {scale.x, scale.y}}, {"offset", {offset.x, 1.0f - scale.y - offset.y}}};
  }

  Result<void> materials() {
    for (const auto& mp : s_.materials) {
      if (!mp) return bad("a material slot is empty");
      const Material& m = *mp;
      tinygltf::Material gm;
      gm.name = m.name;
      Color c = m.get_color(Material::main_color_property);
      gm.pbrMetallicRoughness.baseColorFactor = {c.r, c.g, c.b, c.a};
      gm.pbrMetallicRoughness.metallicFactor = 0.0;
      gm.pbrMetallicRoughness.roughnessFactor = 1.0 - std::clamp(m.get_float("_Glossiness"), 0.0f, 1.0f);
      Json extras = Json::object();
      extras["shader"] = m.shader() ? m.shader()->name : std::string("Standard");
      Json vectors = Json::object(), floats = Json::object(), textures = Json::object();
      for (const auto& [name, v] : m.vectors())
        if (name != Material::main_color_property) vectors[name] = {v.x, v.y, v.z, v.w};
      for (const auto& [name, v] : m.floats()) floats[name] = v;
      for (const auto& [name, tp] : m.textures()) {
        if (!tp.texture) continue;
        auto index = texture_index(tp.texture, "material " + m.name);
        if (!index) return index.error();
        if (name == Material::main_texture_property) {
          gm.pbrMetallicRoughness.baseColorTexture.index = *index;
          if (tp.scale != Vec2(1, 1) || tp.offset != Vec2(0, 0)) {
            uses_transform_ = true;
            gm.pbrMetallicRoughness.baseColorTexture.extensions[kTextureTransform] =
                to_value(transform_json(tp.scale, tp.offset));
          }
        } else {
          Json t = transform_json(tp.scale, tp.offset);
          t["index"] = *index;
          textures[name] = std::move(t);
        }
      }
      if (!vectors.empty()) extras["vectors"] = std::move(vectors);
      if (!floats.empty()) extras["floats"] = std::move(floats);
      if (!textures.empty()) extras["textures"] = std::move(textures);
      if (m.shader() && m.render_queue() != m.shader()->render_queue) extras["renderQueue"] = m.render_queue();
      switch (m.alpha_mode()) {
        case AlphaMode::mask:
          gm.alphaMode = "MASK";
          gm.alphaCutoff = m.alpha_cutoff();
          break;
        case AlphaMode::blend: gm.alphaMode = "BLEND"; break;
        default: gm.alphaMode = "OPAQUE"; break;
      }
      gm.doubleSided = m.double_sided();
      gm.extras = to_value(extras);
      m_.materials.push_back(std::move(gm));
    }
    return {};
  }

  struct MeshData {
    int position = -1, normal = -1, uv = -1;
    std::vector<std::map<std::string, int>> targets;
    std::vector<int> indices;
  };

  // Vertex data once per engine mesh; glTF meshes per (mesh, materials) pair.
  const MeshData& mesh_data(int index) {
    auto it = mesh_data_.find(index);
    if (it != mesh_data_.end()) return it->second;
    const Mesh& m = *s_.meshes[static_cast<std::size_t>(index)];
    MeshData d;
    std::vector<Vec3> p;
    for (Vec3 v : m.positions()) p.push_back(mirror(v));
    d.position = accessor<3>(p, true);
    if (!m.normals().empty()) {
      std::vector<Vec3> n;
      for (Vec3 v : m.normals()) n.push_back(glm::length(v) > 0 ? mirror(glm::normalize(v)) : Vec3(0, 1, 0));
      d.normal = accessor<3>(n, false);
    }
    if (!m.uvs().empty()) {
      std::vector<Vec2> uv;
      for (Vec2 v : m.uvs()) uv.push_back({v.x, 1.0f - v.y});
      d.uv = accessor<2>(uv, false);
    }
    for (std::size_t s = 0; s < m.blend_shape_count(); ++s) {
      const BlendShape& b = m.blend_shape(s);
      std::map<std::string, int> t;
      std::vector<Vec3> dp;
      for (Vec3 v : b.delta_positions) dp.push_back(mirror(v));
      t["POSITION"] = accessor<3>(dp, true);
      if (!b.delta_normals.empty()) {
        std::vector<Vec3> dn;
        for (Vec3 v : b.delta_normals) dn.push_back(mirror(v));
        t["NORMAL"] = accessor<3>(dn, false);
      }
      d.targets.push_back(std::move(t));
    }
    for (std::size_t sm = 0; sm < m.submesh_count(); ++sm) {
      std::vector<std::uint32_t> idx = m.indices(sm);
      for (std::size_t i = 0; i + 2 < idx.size(); i += 3) std::swap(idx[i + 1], idx[i + 2]);
      d.indices.push_back(index_accessor(idx, m.vertex_count()));
    }
    return mesh_data_.emplace(index, std::move(d)).first->second;
  }

  int gltf_mesh(int index, const std::vector<int>& materials) {
    auto key = std::make_pair(index, materials);
    if (auto it = meshes_.find(key); it != meshes_.end()) return it->second;
    const Mesh& m = *s_.meshes[static_cast<std::size_t>(index)];
    const MeshData& d = mesh_data(index);
    tinygltf::Mesh gm;
    gm.name = m.name;
    for (std::size_t sm = 0; sm < d.indices.size(); ++sm) {
      tinygltf::Primitive p;
      p.attributes["POSITION"] = d.position;
      if (d.normal >= 0) p.attributes["NORMAL"] = d.normal;
      if (d.uv >= 0) p.attributes["TEXCOORD_0"] = d.uv;
      p.indices = d.indices[sm];
      p.material = sm < materials.size() ? materials[sm] : -1;
      p.mode = TINYGLTF_MODE_TRIANGLES;  // tinygltf would write -1 otherwise
      p.targets = d.targets;
      gm.primitives.push_back(std::move(p));
    }
    if (m.blend_shape_count() > 0) {
      Json names = Json::array();
      for (std::size_t s = 0; s < m.blend_shape_count(); ++s) names.push_back(m.blend_shape_name(s));
      gm.extras = to_value(Json{{"targetNames", names}});
      gm.weights.assign(m.blend_shape_count(), 0.0);
    }
    m_.meshes.push_back(std::move(gm));
    const int out = static_cast<int>(m_.meshes.size() - 1);
    meshes_[key] = out;
    return out;
  }

  Result<void> nodes() {
    for (const auto& n : s_.nodes) {
      tinygltf::Node gn;
      gn.name = n.name;
      Vec3 t = mirror(n.position);
      if (t != Vec3(0)) gn.translation = {t.x, t.y, t.z};
      Quat q = mirror(glm::normalize(n.rotation));
      if (q != Quat(1, 0, 0, 0)) gn.rotation = {q.x, q.y, q.z, q.w};
      if (n.scale != Vec3(1)) gn.scale = {n.scale.x, n.scale.y, n.scale.z};
      gn.children = n.children;
      if (n.mesh >= 0) {
        gn.mesh = gltf_mesh(n.mesh, n.materials);
        const Mesh& m = *s_.meshes[static_cast<std::size_t>(n.mesh)];
        if (!n.weights.empty()) {
          if (n.weights.size() != m.blend_shape_count())
            return bad("node " + n.name + " has " + std::to_string(n.weights.size()) + " weights for " +
                       std::to_string(m.blend_shape_count()) + " blend shapes");
          for (float w : n.weights) gn.weights.push_back(w / 100.0);
        }
      }
      if (!n.extras.is_null()) gn.extras = to_value(n.extras);
      m_.nodes.push_back(std::move(gn));
    }
    return {};
  }

  const BundleSource& s_;
  tinygltf::Model m_;
  std::vector<std::uint8_t> bin_;
  std::unordered_map<const Texture*, int> texture_index_;
  std::map<int, MeshData> mesh_data_;
  std::map<std::pair<int, std::vector<int>>, int> meshes_;
  bool uses_transform_ = false;
};

}  // namespace

std::vector<std::uint8_t> encode_png(int width, int height, std::span<const std::uint8_t> rgba) {
  std::vector<std::uint8_t> raw;
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  raw.reserve((row + 1) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    const std::uint8_t* src = rgba.data() + row * static_cast<std::size_t>(y);
    raw.insert(raw.end(), src, src + row);
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packed_size);
  compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9);
  packed.resize(packed_size);

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> ihdr;
  put_u32_be(ihdr, static_cast<std::uint32_t>(width));
  put_u32_be(ihdr, static_cast<std::uint32_t>(height));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, no filter, no interlace
  png_chunk(out, "IHDR", ihdr);
  png_chunk(out, "IDAT", packed);
  png_chunk(out, "IEND", {});
  return out;
}

Result<std::vector<std::uint8_t>> write_glb(const BundleSource& source) { return Writer(source).write(); }

}  // namespace sv
