// The .glb reader: the container, the raw JSON's nesting, the parse into tinygltf's model
// (simdjson's, engine/assets/gltf/fast_parse.h; tinygltf's own with no file system for what
// that one is not sure of), then the build (engine/assets/gltf/builder.h).
//
// Whichever parses the JSON, everything tinygltf would trust blindly (buffer views, accessors,
// image bytes, the node tree) is checked before a byte is read, and tinygltf itself never
// touches the file system or decodes an image from an unchecked range. tinygltf and
// nlohmann/json recurse once per nesting level, so the depth is measured on the raw bytes
// first: a small file nested tens of thousands deep is refused instead of overflowing the
// stack.
#include <tiny_gltf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "engine/assets/bundle.h"
#include "engine/assets/files.h"
#include "engine/assets/gltf/builder.h"
#include "engine/assets/gltf/fast_parse.h"
#include "engine/assets/gltf/json_depth.h"
#include "engine/anim/animator.h"
#include "engine/render/register.h"

namespace sv {
namespace {

constexpr std::uint32_t kGlbMagic = 0x46546C67;  // "glTF"
constexpr std::uint32_t kJsonChunk = 0x4E4F534A;
constexpr std::uint32_t kBinChunk = 0x004E4942;

std::uint32_t read_u32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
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

// EXT_meshopt_compression files carry "fallback" buffers without data, which tinygltf
// refuses in a glb. The views on them are decoded from the compressed buffer instead, so
// such a buffer is given a token length here and never read.
std::vector<std::uint8_t> without_fallback_buffers(std::span<const std::uint8_t> glb) {
  const std::uint32_t json_len = read_u32(glb.data() + 12);
  static constexpr std::string_view kMeshopt = "EXT_meshopt_compression";
  const auto* json = reinterpret_cast<const char*>(glb.data() + 20);
  if (!memmem(json, json_len, kMeshopt.data(), kMeshopt.size())) return {};
  nlohmann::json j = nlohmann::json::parse(json, json + json_len, nullptr, false);
  if (!j.is_object() || !j.contains("buffers") || !j["buffers"].is_array()) return {};
  const std::size_t bin_at = 20 + json_len;
  const std::size_t bin_len = glb.size() >= bin_at + 8 ? read_u32(glb.data() + bin_at) : 0;
  bool changed = false;
  for (auto& b : j["buffers"]) {
    if (!b.is_object() || b.contains("uri")) continue;
    auto ext = b.find("extensions");
    if (ext == b.end() || !ext->is_object() || !ext->contains(kMeshopt)) continue;
    b["byteLength"] = std::min<std::size_t>(bin_len, 4);
    changed = true;
  }
  if (!changed) return {};
  std::string text = j.dump();
  while (text.size() % 4) text += ' ';
  std::vector<std::uint8_t> out(20);
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), glb.begin() + static_cast<std::ptrdiff_t>(bin_at), glb.end());
  put(0, kGlbMagic);
  put(4, 2);
  put(8, static_cast<std::uint32_t>(out.size()));
  put(12, static_cast<std::uint32_t>(text.size()));
  put(16, kJsonChunk);
  return out;
}

// Refuses a bundle whose placed model would cost more than the settings allow, before any
// of it is built: a file of a few megabytes can name a hundred thousand nodes, each with its
// own deformable mesh, and take minutes and gigabytes to place.
Result<void> check_model_budget(const tinygltf::Model& m, const std::string& name, const BundleReadOptions& o) {
  auto over = [&](const char* what, double figure, std::int64_t limit, const char* setting) -> Result<void> {
    if (limit <= 0 || figure <= static_cast<double>(limit)) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", figure);
    return make_error(ErrorKind::invalid, "bundle " + name + " has " + buf + " " + what + "; at most " +
                                              std::to_string(limit) + " are allowed (the \"" + setting +
                                              "\" setting)");
  };
  double components = 0, instances = 0;
  for (const auto& n : m.nodes) {
    if (n.mesh >= 0) ++instances;
    if (n.extras.IsObject() && n.extras.Has("components") && n.extras.Get("components").IsArray())
      components += static_cast<double>(n.extras.Get("components").ArrayLen());
  }
  if (auto ok = over("nodes", static_cast<double>(m.nodes.size()), o.max_nodes, "maxNodes"); !ok) return ok;
  if (auto ok = over("components", components, o.max_components, "maxComponents"); !ok) return ok;
  if (auto ok = over("nodes drawing a mesh", instances, o.max_mesh_instances, "maxMeshInstances"); !ok) return ok;
  if (o.max_model_bytes <= 0) return {};
  // Per mesh: its vertices as the engine keeps them (position, normal, uv: 32 bytes; 24 more
  // for each blend shape), its indices; per node that draws a mesh with blend shapes, that
  // node's own deformed positions and normals.
  // A count its data cannot hold is refused, by name, when the mesh is built: only counts
  // backed by their buffer view count here.
  auto count_of = [&](int accessor) {
    if (accessor < 0 || static_cast<std::size_t>(accessor) >= m.accessors.size()) return 0.0;
    const auto& a = m.accessors[static_cast<std::size_t>(accessor)];
    if (a.bufferView < 0 || static_cast<std::size_t>(a.bufferView) >= m.bufferViews.size()) return 0.0;
    const int csize = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
    const int comps = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type));
    if (csize <= 0 || comps <= 0) return 0.0;
    const double bytes = static_cast<double>(a.count) * csize * comps;
    return bytes <= static_cast<double>(m.bufferViews[static_cast<std::size_t>(a.bufferView)].byteLength)
               ? static_cast<double>(a.count)
               : 0.0;
  };
  std::vector<double> shared(m.meshes.size(), 0), deformed(m.meshes.size(), 0);
  for (std::size_t i = 0; i < m.meshes.size(); ++i)
    for (const auto& p : m.meshes[i].primitives) {
      auto pos = p.attributes.find("POSITION");
      const double vertices = pos == p.attributes.end() ? 0 : count_of(pos->second);
      shared[i] += vertices * (32.0 + 24.0 * static_cast<double>(p.targets.size())) + count_of(p.indices) * 4.0;
      if (!p.targets.empty()) deformed[i] += vertices * 24.0;
    }
  double bytes = 0;
  for (double b : shared) bytes += b;
  for (const auto& n : m.nodes)
    if (n.mesh >= 0 && static_cast<std::size_t>(n.mesh) < m.meshes.size()) bytes += deformed[static_cast<std::size_t>(n.mesh)];
  if (bytes > static_cast<double>(o.max_model_bytes)) {
    auto size = [](double b) {
      char buf[48];
      if (b >= 10.0 * (1 << 20)) std::snprintf(buf, sizeof buf, "%.0f MB", b / (1 << 20));
      else std::snprintf(buf, sizeof buf, "%.0f KB", b / 1024);
      return std::string(buf);
    };
    return make_error(ErrorKind::invalid, "bundle " + name + ": its meshes would take about " + size(bytes) +
                                              " once placed; at most " + size(static_cast<double>(o.max_model_bytes)) +
                                              " are allowed (the \"maxModelBytes\" setting)");
  }
  return {};
}

// tinygltf's own parse, for what the fast one is not sure of: its verdicts and words.
Result<void> tinygltf_parse(std::span<const std::uint8_t> glb, const std::string& name, tinygltf::Model& model) {
  tinygltf::TinyGLTF loader;
  NoFiles files;
  loader.SetFsCallbacks({&no_file_exists, &same_path, &no_read, &no_write, &files});
  loader.SetImageLoader(&keep_image_bytes, nullptr);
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
    // tinygltf trips over what a required extension changes (Draco's accessors have no
    // data of their own): name the extension rather than the symptom. A file may use Draco
    // without saying it requires it, and have no uncompressed data all the same.
    const std::uint32_t json_len = read_u32(glb.data() + 12);
    const auto* text = reinterpret_cast<const char*>(glb.data() + 20);
    nlohmann::json j = nlohmann::json::parse(text, text + json_len, nullptr, false);
    if (j.is_object() && j.contains("extensionsUsed") && j["extensionsUsed"].is_array())
      for (const auto& e : j["extensionsUsed"])
        if (e == "KHR_draco_mesh_compression")
          return make_error(ErrorKind::invalid, "bundle " + name +
                                                    ": its meshes are compressed with Draco (KHR_draco_mesh_compression), "
                                                    "which this reader does not decode");
    if (j.is_object() && j.contains("extensionsRequired") && j["extensionsRequired"].is_array())
      for (const auto& e : j["extensionsRequired"]) {
        if (!e.is_string()) continue;
        const std::string ext = e.get<std::string>();
        if (ext == "KHR_draco_mesh_compression")
          return make_error(ErrorKind::invalid, "bundle " + name + ": its meshes are compressed with Draco (" + ext +
                                                    "), which this reader does not decode");
        if (ext != "KHR_texture_transform" && ext != "KHR_mesh_quantization" && ext != "EXT_meshopt_compression")
          return make_error(ErrorKind::invalid, "bundle " + name + ": it requires the extension " + ext +
                                                    ", which this reader does not support");
      }
    while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
    return make_error(ErrorKind::parse, "bundle " + name + " is not valid glTF: " + err);
  }
  return {};
}

}  // namespace

Result<std::shared_ptr<Bundle>> read_bundle(std::span<const std::uint8_t> glb, std::string name,
                                            const BundleReadOptions& options) {
  register_render_types();
  register_anim_types();
  if (auto ok = check_container(glb, name); !ok) return ok.error();
  if (glb.size() > std::numeric_limits<unsigned int>::max())
    return make_error(ErrorKind::invalid, "bundle " + name + " is too large");
  const std::span<const std::uint8_t> json = glb.subspan(20, read_u32(glb.data() + 12));
  if (gltf::json_depth(json, options.max_json_depth) > options.max_json_depth)
    return make_error(ErrorKind::parse, "bundle " + name + ": its JSON nests deeper than " +
                                            std::to_string(options.max_json_depth) + " levels");
  const std::vector<std::uint8_t> rewritten = without_fallback_buffers(glb);
  if (!rewritten.empty()) glb = rewritten;
  tinygltf::Model model;
  if (!gltf::fast_parse(glb, model)) {
    if (auto ok = tinygltf_parse(glb, name, model); !ok) return ok.error();
  }

  if (auto ok = check_model_budget(model, name, options); !ok) return ok.error();

  auto bundle = std::make_shared<Bundle>();
  bundle->name = std::move(name);
  for (const auto& d : options.dependencies)
    if (d) bundle->dependencies.push_back(d->name);
  gltf::Builder builder(model, *bundle, options);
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
}  // namespace sv
