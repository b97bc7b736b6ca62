// Test helpers for bundles: a glb container around hand-written JSON, a small bundle source
// with every feature the reader maps, and the probe component that holds references.
#pragma once
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/glb-writer/glb_writer.h"
#include "engine/core/registry.h"
#include "engine/render/image.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace sv::app {

namespace bundletest {

using Json = nlohmann::json;

// A glb from JSON text and BIN bytes (either chunk padded to 4 bytes).
inline std::vector<std::uint8_t> make_glb(const std::string& json, const std::vector<std::uint8_t>& bin) {
  std::string j = json;
  while (j.size() % 4) j += ' ';
  std::vector<std::uint8_t> b = bin;
  while (b.size() % 4) b.push_back(0);
  std::vector<std::uint8_t> out;
  // Writes the low byte first whatever the host's byte order, as GLB wants: 0x46546C67 comes out
  // as 67 6C 54 46, the letters "glTF".
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  // Taken after padding, since the length covers it. JSON of 18 characters and 6 BIN bytes give 12
  // for the file header, 8 + 20 for the JSON chunk and 8 + 8 for the BIN chunk, 56 in all.
  const std::uint32_t total = 12 + 8 + static_cast<std::uint32_t>(j.size()) + (b.empty() ? 0 : 8 + b.size());
  u32(0x46546C67);
  u32(2);
  u32(total);
  u32(static_cast<std::uint32_t>(j.size()));
  u32(0x4E4F534A);
  out.insert(out.end(), j.begin(), j.end());
  // Empty data leaves the chunk out altogether, header included; pack_as_glb counts on this when
  // it drops the buffer that would have used it.
  if (!b.empty()) {
    u32(static_cast<std::uint32_t>(b.size()));
    u32(0x004E4942);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// One triangle: 3 float positions (36 bytes) then 3 ushort indices (6 bytes, padded to 8).
struct Triangle {
  Json gltf;
  std::vector<std::uint8_t> bin;
  std::vector<std::uint8_t> glb() const { return make_glb(gltf.dump(), bin); }
};

inline Triangle triangle() {
  Triangle t;
  const float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::uint16_t idx[3] = {0, 1, 2};
  const auto* p = reinterpret_cast<const std::uint8_t*>(pos);
  const auto* q = reinterpret_cast<const std::uint8_t*>(idx);
  // Byte by byte: GCC 12 misreads vector memcpy bounds here (-Warray-bounds).
  t.bin.assign(44, 0);
  for (std::size_t i = 0; i < 36; ++i) t.bin[i] = p[i];
  for (std::size_t i = 0; i < 6; ++i) t.bin[36 + i] = q[i];
  // The views repeat the layout above by hand: bytes 0 to 36 for positions, 36 to 42 for indices,
  // in a buffer of 44. Changing one means changing the other.
  t.gltf = Json::parse(R"({
    "asset": {"version": "2.0"},
    "scene": 0,
    "scenes": [{"nodes": [0]}],
    "nodes": [{"name": "Tri", "mesh": 0}],
    "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "mode": 4}]}],
    "accessors": [
      {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0,0,0], "max": [1,1,0]},
      {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"}
    ],
    "bufferViews": [
      {"buffer": 0, "byteOffset": 0, "byteLength": 36},
      {"buffer": 0, "byteOffset": 36, "byteLength": 6}
    ],
    "buffers": [{"byteLength": 44}]
  })");
  return t;
}

// A glTF written by hand, with its binary data appended accessor by accessor.
struct GltfFile {
  // The one scene and the one buffer start as empty objects: node() fills the scene's node list
  // and glb() the buffer's length, so the JSON is complete only once glb() has run.
  Json gltf = Json{{"asset", {{"version", "2.0"}}}, {"scene", 0}, {"scenes", Json::array({Json::object()})},
                   {"nodes", Json::array()}, {"meshes", Json::array()}, {"accessors", Json::array()},
                   {"bufferViews", Json::array()}, {"buffers", Json::array({Json::object()})}};
  std::vector<std::uint8_t> bin;

  int view(const void* data, std::size_t size) {
    while (bin.size() % 4) bin.push_back(0);
    const auto* p = static_cast<const std::uint8_t*>(data);
    // The offset is bin's size after padding and before the data is appended. With 42 bytes
    // already stored, two zeros go in and the view starts at 44.
    gltf["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", size}});
    bin.insert(bin.end(), p, p + size);
    return static_cast<int>(gltf["bufferViews"].size() - 1);
  }
  // Floats as an accessor of `type` ("SCALAR", "VEC2", ...); positions want min and max.
  int floats(const std::vector<float>& v, const std::string& type, bool bounds = false) {
    // Components per element; a type name other than the first three counts as 4. Nine floats as
    // "VEC3" make a count of 3, and a list that does not divide evenly loses its remainder from
    // the count.
    const int n = type == "SCALAR" ? 1 : type == "VEC2" ? 2 : type == "VEC3" ? 3 : 4;
    Json a = {{"bufferView", view(v.data(), v.size() * 4)}, {"componentType", 5126},
              {"count", v.size() / static_cast<std::size_t>(n)}, {"type", type}};
    if (bounds) {
      // Both bounds start from the first element, so v must hold at least one. After that i % n
      // picks the component: with n = 3, v[4] is the second element's y.
      std::vector<float> lo(v.begin(), v.begin() + n), hi = lo;
      for (std::size_t i = 0; i < v.size(); ++i) {
        lo[i % n] = std::min(lo[i % n], v[i]);
        hi[i % n] = std::max(hi[i % n], v[i]);
      }
      a["min"] = lo;
      a["max"] = hi;
    }
    gltf["accessors"].push_back(a);
    return static_cast<int>(gltf["accessors"].size() - 1);
  }
  int indices(const std::vector<std::uint16_t>& v) {
    // Elements are fixed at 2 bytes, so three indices take 6 and leave bin unaligned; the next
    // view() pads it.
    gltf["accessors"].push_back(
        {{"bufferView", view(v.data(), v.size() * 2)}, {"componentType", 5123}, {"count", v.size()}, {"type", "SCALAR"}});
    return static_cast<int>(gltf["accessors"].size() - 1);
  }
  int node(Json n, int parent = -1) {
    gltf["nodes"].push_back(std::move(n));
    const int i = static_cast<int>(gltf["nodes"].size() - 1);
    // A negative parent makes the node a root of scene 0; otherwise it must be an index an earlier
    // call returned. push_back turns a missing list into an array, so the first root or child
    // needs no special step.
    if (parent < 0) gltf["scenes"][0]["nodes"].push_back(i);
    else gltf["nodes"][static_cast<std::size_t>(parent)]["children"].push_back(i);
    return i;
  }
  // A triangle mesh; `targets` morph targets, each moving every vertex up by its index + 1.
  int triangle_mesh(const std::string& name, int targets = 0) {
    // Members of a braced list are evaluated left to right, so the position accessor comes before
    // the index accessor: in a fresh file they are 0 and 1.
    Json prim = {{"attributes", {{"POSITION", floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", true)}}},
                 {"indices", indices({0, 1, 2})}, {"mode", 4}};
    Json names = Json::array();
    for (int t = 0; t < targets; ++t) {
      const float d = static_cast<float>(t + 1);
      prim["targets"].push_back({{"POSITION", floats({0, d, 0, 0, d, 0, 0, d, 0}, "VEC3", true)}});
      names.push_back("shape" + std::to_string(t));
    }
    Json mesh = {{"name", name}, {"primitives", Json::array({prim})}};
    if (targets) mesh["extras"] = {{"targetNames", names}};
    gltf["meshes"].push_back(mesh);
    return static_cast<int>(gltf["meshes"].size() - 1);
  }
  std::vector<std::uint8_t> glb() {
    // Set on each call, so more data can be added and glb() called again. The length leaves out
    // the padding make_glb may add, up to 3 bytes.
    gltf["buffers"][0]["byteLength"] = bin.size();
    return make_glb(gltf.dump(), bin);
  }
};

// Holds one reference of every kind a bundle field can carry.
class RefProbe : public sv::Component {
 public:
  sv::Ref<sv::Node> target;
  std::vector<sv::Ref<sv::Node>> targets;
  sv::TemplateRef slat;
  std::shared_ptr<sv::Material> material;
  std::shared_ptr<sv::Mesh> mesh;
  std::shared_ptr<sv::Texture> texture;
  sv::Ref<sv::BoxCollider> collider;
  // The hostile-bundle tests read this value to tell which version of a bundle was loaded.
  float amount = 0;
  std::string label;
};

inline void register_probe() {
  sv::register_core_types();
  // These strings are the keys under "fields" in a component's JSON, as rich_source writes them;
  // renaming one here means renaming it there.
  sv::register_type<RefProbe>("RefProbe")
      .field("target", &RefProbe::target)
      .field("targets", &RefProbe::targets)
      .field("slat", &RefProbe::slat)
      .field("material", &RefProbe::material)
      .field("mesh", &RefProbe::mesh)
      .field("texture", &RefProbe::texture)
      .field("collider", &RefProbe::collider)
      .field("amount", &RefProbe::amount)
      .field("label", &RefProbe::label);
  sv::allow_in_model_bundles("RefProbe");
}

inline std::shared_ptr<sv::Texture> checker_texture(const std::string& name, int w, int h) {
  auto t = std::make_shared<sv::Texture>();
  t->name = name;
  t->image = std::make_shared<sv::Image>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = t->image->at(x, y);
      // Each channel follows from the pixel's place, so a flipped or shifted image shows: pixel
      // (4, 2) is 160, 180, 0, 204. Red wraps past 255 from x = 7 and green from y = 3, beyond the
      // sizes rich_source uses.
      p[0] = static_cast<std::uint8_t>(x * 40);
      p[1] = static_cast<std::uint8_t>(y * 90);
      p[2] = static_cast<std::uint8_t>((x + y) % 2 ? 255 : 0);
      p[3] = static_cast<std::uint8_t>(200 + x);
    }
  return t;
}

// A quad split in two submeshes (one triangle each) with two blend shapes.
inline std::shared_ptr<sv::Mesh> two_part_quad() {
  auto m = std::make_shared<sv::Mesh>("Quad2");
  m->set_positions({{-0.5f, 0, 0}, {0.5f, 0, 0}, {0.5f, 1, 0}, {-0.5f, 1, 0}});
  m->set_normals({{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}});
  m->set_uvs({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  // The last argument is the submesh; the two triangles share the edge between vertices 0 and 2.
  m->set_indices({0, 3, 2}, 0);
  m->set_indices({0, 2, 1}, 1);
  (void)m->add_blend_shape({"width", {{-0.5f, 0, 0}, {0.5f, 0, 0}, {0.5f, 0, 0}, {-0.5f, 0, 0}}, {}});
  (void)m->add_blend_shape({"height", {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 1, 0}},
                            {{0, 0, 0}, {0, 0, 0}, {0, 0.1f, 0}, {0, 0.1f, 0}}});
  return m;
}

inline std::shared_ptr<sv::Mesh> plain_tri() {
  auto m = std::make_shared<sv::Mesh>("Tri");
  m->set_positions({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}});
  m->set_uvs({{0, 0}, {0, 1}, {1, 0}});
  m->set_indices({0, 1, 2});
  // Comes after the positions and indices because the normals are worked out from them.
  m->recalculate_normals();
  return m;
}

// Nodes: 0 "Product" (asset root, probe + box collider) with children 1 "Shaped" (blend-shape
// mesh, two materials, weights) and 2 "Plain" (mesh filter); 3 "Slat" (template root, inactive,
// tagged); 4 "Orphan" in no scene.
inline sv::BundleSource rich_source() {
  sv::BundleSource s;
  // Nodes and references name these by position: mesh 0 is the quad, mesh 1 the triangle, and
  // textures and materials are counted the same way. Reordering a list changes what the nodes use.
  s.meshes = {two_part_quad(), plain_tri()};
  auto fabric = checker_texture("Fabric", 5, 3);
  auto clamp = checker_texture("Edge", 2, 2);
  clamp->repeat = clamp->repeat_v = false;
  s.textures = {fabric, clamp};
  auto frame = std::make_shared<sv::Material>(sv::find_shader("Standard"), "Frame");
  frame->set_color({0.2f, 0.3f, 0.4f, 1});
  frame->set_float("_Glossiness", 0.25f);
  frame->set_float("_SideOffsetX", 0.5f);
  auto cloth = std::make_shared<sv::Material>(
      std::make_shared<sv::Shader>("Custom/Cloth", std::vector<sv::ShaderProperty>{}), "Cloth");
  cloth->set_main_texture(fabric);
  cloth->set_main_texture_scale({2, 3});
  cloth->set_main_texture_offset({0.25f, 0.5f});
  cloth->set_texture("_DetailTex", clamp);
  cloth->set_texture_scale("_DetailTex", {4, 4});
  cloth->set_vector("_Tint", {0.5f, 0.6f, 0.7f, 0.8f});
  cloth->set_alpha_mode(sv::AlphaMode::mask);
  cloth->set_alpha_cutoff(0.3f);
  cloth->set_double_sided(true);
  cloth->set_render_queue(2450);
  s.materials = {frame, cloth};

  sv::BundleSource::NodeSource product;
  product.name = "Product";
  product.position = {1, 2, 3};
  product.rotation = sv::quat_from_euler({10, 20, 30});
  product.scale = {1, 2, 1};
  product.children = {1, 2};
  // The references resolve by number: target is "Shaped", targets are "Plain" and "Product"
  // itself, slat is the template at node 3, material 1 is "Cloth", and collider is the BoxCollider
  // listed just before. "NoSuchType" is a type register_probe does not name.
  product.extras = Json::parse(R"({"tag": "REDONY_ITEM", "components": [
      {"type": "BoxCollider", "fields": {"center": [0, 0.5, 0], "size": [1, 1, 0.1]}},
      {"type": "RefProbe", "enabled": false, "fields": {
         "target": {"node": 1}, "targets": [{"node": 2}, {"node": 0}], "slat": {"template": 3},
         "material": {"material": 1}, "mesh": {"mesh": 0}, "texture": {"texture": 0},
         "collider": {"node": 0, "component": "BoxCollider"}, "amount": 2.5, "label": "hello"}},
      {"type": "NoSuchType", "fields": {"x": 1}}]})");
  sv::BundleSource::NodeSource shaped;
  shaped.name = "Shaped";
  shaped.position = {0.5f, 0, -0.25f};
  shaped.mesh = 0;
  // One material per submesh, in order: Frame for part 0, Cloth for part 1. The weights likewise
  // have one entry for each of the quad's two blend shapes.
  shaped.materials = {0, 1};
  shaped.weights = {25, 0};
  sv::BundleSource::NodeSource plain;
  plain.name = "Plain";
  plain.mesh = 1;
  plain.materials = {0};
  sv::BundleSource::NodeSource slat;
  slat.name = "Slat";
  slat.mesh = 1;
  slat.materials = {1};
  slat.extras = Json::parse(R"({"active": false, "tag": "REDONY_ITEM"})");
  sv::BundleSource::NodeSource orphan;
  orphan.name = "Orphan";
  // The order here gives the node numbers used in children, extras, assets and templates.
  // "Orphan", number 4, is named by none of them.
  s.nodes = {product, shaped, plain, slat, orphan};
  s.assets = {0};
  s.templates = {3};
  return s;
}

}  // namespace bundletest

}  // namespace sv::app
