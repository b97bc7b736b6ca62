// The .glb writer. tinygltf serialises; libpng encodes the textures.
#include "tools/glb-writer/glb_writer.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <unordered_map>

#include "engine/assets/gltf_space.h"
#include "engine/core/field_json.h"
#include "engine/gfx/png.h"
#include "engine/render/image.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace sv {
namespace {

using Json = nlohmann::json;
using gltf::kTemplatesScene;
using gltf::kTextureTransform;
using gltf::mirror;

// Recurses through arrays and objects. A whole number that fits an int stays an integer and a
// larger one becomes a double, since tinygltf's integer value is an int: 7 stays 7, 3000000000 is
// stored as 3000000000.0. Null, and anything else without a case here, gives an empty Value.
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


// Builds one tinygltf model from a BundleSource, appending all binary data to a single buffer.
// Source textures, materials and nodes keep their positions in the output, so their indices can be
// copied across unchanged; meshes are the exception and get new numbers through gltf_mesh(). An
// instance is good for one write(), which moves the collected buffer out.
class Writer {
 public:
  explicit Writer(const BundleSource& s) : s_(s) {}

  // The order matters: check() comes first because the later steps index into the source without
  // testing ranges, and textures() must fill texture_index_ before materials() looks textures up.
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
    // Templates get a scene of their own while the default scene stays 0, so a viewer that shows
    // the default scene draws just the assets.
    if (!s_.templates.empty()) {
      tinygltf::Scene t;
      t.name = std::string(kTemplatesScene);
      t.nodes = s_.templates;
      m_.scenes.push_back(std::move(t));
    }
    m_.defaultScene = 0;
    // glTF requires each extension in use to be declared. The transforms kept in a material's
    // extras are plain data and don't count as use.
    if (uses_transform_) m_.extensionsUsed.push_back(kTextureTransform);
    // Must follow every call to view(), since offsets are taken from the size of bin_. With no
    // textures and no mesh in use there are no buffer views either, and the buffer is dropped
    // because glTF doesn't allow one of zero length.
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

  // Rejects a source whose indices or data would make a broken file, before anything is written.
  // Negative mesh and material numbers mean "none" and pass. Weight counts are tested later, in
  // nodes().
  Result<void> check() {
    auto in = [](int i, std::size_t n) { return i >= 0 && static_cast<std::size_t>(i) < n; };
    // The parent of each node, -1 while none has been found; filled by the child loop and then
    // used for the root and cycle tests.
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
        // Also catches a child listed twice by the same node: with children {3, 3} the second 3
        // already has a parent.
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
      // A walk up without a loop takes fewer steps than there are nodes, so exceeding that count
      // proves a cycle. With two nodes that are each other's parent, the third step exceeds 2 and
      // stops the walk.
      for (int p = parents[i]; p >= 0; p = parents[static_cast<std::size_t>(p)])
        if (++steps > s_.nodes.size()) return bad("node " + std::to_string(i) + " is its own ancestor");
    }
    for (std::size_t i = 0; i < s_.meshes.size(); ++i) {
      const auto& m = s_.meshes[i];
      // An empty mesh slot is allowed as long as no node names it, which the node loop above has
      // already ensured.
      if (!m) continue;
      if (auto ok = m->validate(); !ok) return bad("mesh " + m->name + ": " + ok.error().message);
      if (m->vertex_count() == 0) return bad("mesh " + m->name + " has no vertices");
      // The max makes the body run once for a mesh without submeshes, so it is reported as well;
      // the count is tested first, so indices() isn't called for a submesh that doesn't exist.
      for (std::size_t sm = 0; sm < std::max<std::size_t>(m->submesh_count(), 1); ++sm)
        if (m->submesh_count() == 0 || m->indices(sm).empty())
          return bad("mesh " + m->name + " submesh " + std::to_string(sm) + " has no triangles");
    }
    // Pixels are four bytes each, so a 256 by 256 image must hold exactly 262144 bytes.
    for (const auto& t : s_.textures)
      if (!t || !t->image || t->image->empty() ||
          t->image->pixels.size() != static_cast<std::size_t>(t->image->width) * t->image->height * 4)
        return bad("texture " + (t ? t->name : std::string("(null)")) + " has no pixels");
    return {};
  }

  // Copies the bytes into bin_ and returns the new view's index; the caller's data may go away
  // afterwards.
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

  // Writes the vectors as tightly packed floats, N to an element. Values must already be in glTF
  // space, because the bounds are taken from them as given.
  template <int N>
  int accessor(const std::vector<glm::vec<N, float>>& v, bool bounds) {
    tinygltf::Accessor a;
    a.bufferView = view(v.data(), v.size() * sizeof(float) * N, TINYGLTF_TARGET_ARRAY_BUFFER);
    a.byteOffset = 0;
    a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    a.count = v.size();
    a.type = N == 2 ? TINYGLTF_TYPE_VEC2 : N == 3 ? TINYGLTF_TYPE_VEC3 : TINYGLTF_TYPE_VEC4;
    a.normalized = false;
    // glTF requires min and max on POSITION accessors, including those of morph targets. They are
    // per component: (-1, 0, 2) and (3, -2, 2) give min (-1, -2, 2) and max (3, 0, 2).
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
    // At 65535 vertices the highest index is 65534, which keeps 65535 out of the 16-bit data; glTF
    // reserves that value for primitive restart. One vertex more switches to 32-bit indices.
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

  // Adds exactly one image, one sampler and one texture per source texture, so the same i serves
  // as the index of all three.
  Result<void> textures() {
    for (std::size_t i = 0; i < s_.textures.size(); ++i) {
      const auto& t = *s_.textures[i];
      auto png = encode_png(*t.image);
      if (!png) return bad("texture " + t.name + ": " + png.error().message);
      tinygltf::Image im;
      im.name = t.name;
      im.mimeType = "image/png";
      // Target 0 leaves the view without a vertex or index role, as image data has neither.
      im.bufferView = view(png->data(), png->size(), 0);
      m_.images.push_back(std::move(im));
      tinygltf::Sampler sm;
      sm.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
      sm.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
      sm.wrapS = t.repeat ? TINYGLTF_TEXTURE_WRAP_REPEAT : TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
      sm.wrapT = t.repeat_v ? TINYGLTF_TEXTURE_WRAP_REPEAT : TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
      m_.samplers.push_back(sm);
      tinygltf::Texture tx;
      tx.name = t.name;
      tx.source = static_cast<int>(i);
      tx.sampler = static_cast<int>(i);
      m_.textures.push_back(std::move(tx));
      // Keyed by the object's address, not its name: a material must hold the very texture that is
      // listed, and an equal copy isn't found.
      texture_index_[s_.textures[i].get()] = static_cast<int>(i);
    }
    return {};
  }

  // The texture must not be null, since the error message reads its name; materials() skips empty
  // slots before calling.
  Result<int> texture_index(const std::shared_ptr<Texture>& t, const std::string& what) {
    auto it = texture_index_.find(t.get());
    if (it == texture_index_.end()) return bad(what + " uses texture " + t->name + ", which is not listed");
    return it->second;
  }

  // Inverse of the reader's texture transform (glTF measures from the top).
  static Json transform_json(Vec2 scale, Vec2 offset) {
    // With v flipped, v' = s * v + o becomes s * v + (1 - s - o). Scale 0.5 with offset 0 gives
    // offset 0.5: the lower half of the picture counted from the bottom is the second half counted
    // from the top. Scale 1 with offset 0 stays as it is.
    return Json{{"scale", {scale.x, scale.y}}, {"offset", {offset.x, 1.0f - scale.y - offset.y}}};
  }

  Result<void> materials() {
    for (const auto& mp : s_.materials) {
      // An empty slot is an error and not skipped, because skipping it would shift the material
      // numbers that nodes use.
      if (!mp) return bad("a material slot is empty");
      const Material& m = *mp;
      tinygltf::Material gm;
      gm.name = m.name;
      Color c = m.get_color(Material::main_color_property);
      gm.pbrMetallicRoughness.baseColorFactor = {c.r, c.g, c.b, c.a};
      gm.pbrMetallicRoughness.metallicFactor = 0.0;
      // Roughness is the complement of gloss: 0.3 gives 0.7, and a gloss of 1.4 is clamped to 1
      // and gives 0.
      gm.pbrMetallicRoughness.roughnessFactor = 1.0 - std::clamp(m.get_float("_Glossiness"), 0.0f, 1.0f);
      // What the standard glTF fields can't carry goes into extras: the shader's name and the
      // remaining vectors, floats and textures under their property names.
      Json extras = Json::object();
      extras["shader"] = m.shader() ? m.shader()->name : std::string("Standard");
      Json vectors = Json::object(), floats = Json::object(), textures = Json::object();
      // The main colour is already in baseColorFactor, so it isn't repeated here.
      for (const auto& [name, v] : m.vectors())
        if (name != Material::main_color_property) vectors[name] = {v.x, v.y, v.z, v.w};
      for (const auto& [name, v] : m.floats()) floats[name] = v;
      for (const auto& [name, tp] : m.textures()) {
        if (!tp.texture) continue;
        auto index = texture_index(tp.texture, "material " + m.name);
        if (!index) return index.error();
        if (name == Material::main_texture_property) {
          gm.pbrMetallicRoughness.baseColorTexture.index = *index;
          // An identity transform is glTF's default, so the extension is written just when scale
          // or offset differ from it.
          if (tp.scale != Vec2(1, 1) || tp.offset != Vec2(0, 0)) {
            uses_transform_ = true;
            gm.pbrMetallicRoughness.baseColorTexture.extensions[kTextureTransform] =
                to_value(transform_json(tp.scale, tp.offset));
          }
        } else {
          // Other textures always record index, scale and offset, even for an identity transform.
          Json t = transform_json(tp.scale, tp.offset);
          t["index"] = *index;
          textures[name] = std::move(t);
        }
      }
      if (!vectors.empty()) extras["vectors"] = std::move(vectors);
      if (!floats.empty()) extras["floats"] = std::move(floats);
      if (!textures.empty()) extras["textures"] = std::move(textures);
      // Written just when the material overrides its shader's queue; a material without a shader
      // records none.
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

  // Accessor numbers for one source mesh, -1 where the mesh lacks that attribute. There is one
  // entry in targets per blend shape and one in indices per submesh.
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
      // glTF normals must have unit length. A zero normal can't be normalised without dividing by
      // zero, so it becomes straight up.
      for (Vec3 v : m.normals()) n.push_back(glm::length(v) > 0 ? mirror(glm::normalize(v)) : Vec3(0, 1, 0));
      d.normal = accessor<3>(n, false);
    }
    if (!m.uvs().empty()) {
      std::vector<Vec2> uv;
      // glTF counts v from the top of the picture, so 0.25 becomes 0.75; transform_json() relies
      // on the same flip.
      for (Vec2 v : m.uvs()) uv.push_back({v.x, 1.0f - v.y});
      d.uv = accessor<2>(uv, false);
    }
    // Blend shapes are stored as differences from the base mesh. They are mirrored like the base,
    // but their normals aren't normalised, because a difference has no unit length to keep.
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
      // Mirroring turns every triangle inside out, so its last two corners are swapped to face it
      // outward again: (0, 1, 2) becomes (0, 2, 1).
      for (std::size_t i = 0; i + 2 < idx.size(); i += 3) std::swap(idx[i + 1], idx[i + 2]);
      d.indices.push_back(index_accessor(idx, m.vertex_count()));
    }
    // A std::map doesn't move its elements when others are added, so the returned reference stays
    // valid.
    return mesh_data_.emplace(index, std::move(d)).first->second;
  }

  // glTF ties materials to a mesh's primitives, so one source mesh used with two material lists
  // needs two glTF meshes. Both point at the same accessors from mesh_data(), and the vertices are
  // stored once.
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
      // Submeshes beyond the end of the material list get -1, no material; surplus materials are
      // ignored.
      p.material = sm < materials.size() ? materials[sm] : -1;
      p.mode = TINYGLTF_MODE_TRIANGLES;  // tinygltf would write -1 otherwise
      p.targets = d.targets;
      gm.primitives.push_back(std::move(p));
    }
    if (m.blend_shape_count() > 0) {
      Json names = Json::array();
      for (std::size_t s = 0; s < m.blend_shape_count(); ++s) names.push_back(m.blend_shape_name(s));
      // Names go in the mesh's extras as targetNames, the usual convention, since core glTF has no
      // field for them. The zero weights make the mesh rest in its base shape, and there must be
      // one per target.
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
      // Translation, rotation and scale are left out when they equal glTF's defaults, which a
      // reader then assumes.
      if (t != Vec3(0)) gn.translation = {t.x, t.y, t.z};
      // glTF needs a unit quaternion, stored x, y, z, w, whereas the Quat constructor below takes
      // w first. Scale needs no mirroring, as flipping an axis doesn't change the size along it.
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
          // Source weights are percentages and glTF's are fractions: 35 becomes 0.35. A node
          // without weights falls back on the mesh's zeros.
          for (float w : n.weights) gn.weights.push_back(w / 100.0);
        }
      }
      if (!n.extras.is_null()) gn.extras = to_value(n.extras);
      m_.nodes.push_back(std::move(gn));
    }
    return {};
  }

  // Held by reference, so the source must outlive the Writer.
  const BundleSource& s_;
  tinygltf::Model m_;
  std::vector<std::uint8_t> bin_;
  std::unordered_map<const Texture*, int> texture_index_;
  std::map<int, MeshData> mesh_data_;
  // Finished glTF meshes by source mesh and exact material list.
  std::map<std::pair<int, std::vector<int>>, int> meshes_;
  bool uses_transform_ = false;
};

}  // namespace

Result<std::vector<std::uint8_t>> write_glb(const BundleSource& source) { return Writer(source).write(); }

}  // namespace sv
