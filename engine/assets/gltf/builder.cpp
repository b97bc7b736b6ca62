// The node trees of a bundle's scenes, their transforms, renderers and components.
#include <algorithm>
#include <cmath>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/matrix_decompose.hpp>

#include "engine/assets/gltf/builder.h"
#include "engine/assets/gltf/references.h"
#include "engine/assets/gltf_space.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"

namespace sv::gltf {

// Recurses through arrays and objects. A value of a type not listed in the switch, binary data for
// example, becomes JSON null rather than an error, so callers have to check the shape of what they
// get.
Json to_json(const tinygltf::Value& v) {
  switch (v.Type()) {
    case tinygltf::BOOL_TYPE: return v.Get<bool>();
    case tinygltf::INT_TYPE: return v.Get<int>();
    case tinygltf::REAL_TYPE: return v.Get<double>();
    case tinygltf::STRING_TYPE: return v.Get<std::string>();
    case tinygltf::ARRAY_TYPE: {
      const auto& from = v.Get<tinygltf::Value::Array>();
      Json a = Json::array();
      // The reference reaches the array's own vector, so it can be reserved once and filled
      // without going through the Json wrapper for each element.
      auto& to = a.get_ref<Json::array_t&>();
      to.reserve(from.size());
      for (const auto& e : from) to.push_back(to_json(e));
      return a;
    }
    case tinygltf::OBJECT_TYPE: {
      // Both are ordered maps with the same order: each key goes in at the end, no search.
      Json o = Json::object();
      auto& to = o.get_ref<Json::object_t&>();
      for (const auto& [k, e] : v.Get<tinygltf::Value::Object>()) to.emplace_hint(to.end(), k, to_json(e));
      return o;
    }
    default: return nullptr;
  }
}

// Blender's custom properties store a boolean as 0 or 1, and its exporter writes them so.
std::optional<bool> flag(const tinygltf::Value& v) {
  if (v.IsBool()) return v.Get<bool>();
  // The integer type is required as well as the value: 2, or the real number 1.0, gives nullopt,
  // which node() and components() turn into a warning while leaving the setting alone.
  if (v.IsInt() && (v.Get<int>() == 0 || v.Get<int>() == 1)) return v.Get<int>() == 1;
  return std::nullopt;
}
std::optional<bool> flag(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  // Compared as long long because a wide number must not be narrowed first: 4294967296 cut to 32
  // bits would be 0 and pass for false.
  if (v.is_number_integer() && (v.get<long long>() == 0 || v.get<long long>() == 1)) return v.get<long long>() == 1;
  return std::nullopt;
}

// True for an empty vector, so transform() can test translation, rotation and scale together
// before it knows which of them the node has.
bool finite(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); });
}

namespace {

constexpr const char* kDraco = "KHR_draco_mesh_compression";
constexpr const char* kQuantization = "KHR_mesh_quantization";
constexpr const char* kMeshoptExt = "EXT_meshopt_compression";
constexpr const char* kInstancing = "EXT_mesh_gpu_instancing";

bool listed(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Whether an extension map holds `name`, without making a key string for the look-up (the
// names are too long to be stored inline, and nearly every map asked is empty).
bool has(const tinygltf::ExtensionMap& m, std::string_view name) {
  return std::any_of(m.begin(), m.end(), [&](const auto& e) { return e.first == name; });
}

}  // namespace

// Refusals come first, then the Reader is prepared (quantization noted, compressed views decoded),
// and last come the warnings. build() calls this before textures() and meshes(), which therefore
// start with the Reader set up.
Result<void> Builder::extensions() {
  for (const std::string& e : m_.extensionsRequired) {
    // Draco would fail the next test too; it is tested apart to give a message that says what is
    // wrong with the meshes.
    if (e == kDraco)
      return r_.fail("its meshes are compressed with Draco (" + e + "), which this reader does not decode");
    // An extension that is used but not required does not stop the load here; it can still end up
    // in the warnings below.
    if (e != kTextureTransform && e != kQuantization && e != kMeshoptExt)
      return r_.fail("it requires the extension " + e + ", which this reader does not support");
  }
  // Draco used with no uncompressed fallback: the accessors have no data of their own.
  for (std::size_t i = 0; i < m_.meshes.size(); ++i)
    for (const auto& p : m_.meshes[i].primitives)
      if (has(p.extensions, kDraco)) {
        auto pos = p.attributes.find("POSITION");
        // A primitive whose POSITION accessor has a buffer view passes, since it has uncompressed
        // data to read. A missing or out-of-range POSITION is reported as Draco as well. The range
        // tests must stay ahead of the look-up in m_.accessors.
        if (pos == p.attributes.end() || pos->second < 0 || static_cast<std::size_t>(pos->second) >= m_.accessors.size() ||
            m_.accessors[static_cast<std::size_t>(pos->second)].bufferView < 0)
          return r_.fail("mesh " + std::to_string(i) + " is compressed with Draco (" + std::string(kDraco) +
                         "), which this reader does not decode");
      }
  // Taken from the used list, not the required one, so a file that merely declares quantization as
  // used also sets it.
  r_.quantized = listed(m_.extensionsUsed, kQuantization);
  if (auto ok = r_.decode_compressed_views(); !ok) return ok;

  // What a product model cannot use is left out, and said so.
  if (!m_.cameras.empty()) dropped(std::to_string(m_.cameras.size()) + " camera(s)");
  if (!m_.skins.empty()) dropped(std::to_string(m_.skins.size()) + " skin(s); skinned meshes show in their bind pose");
  if (!m_.lights.empty() || listed(m_.extensionsUsed, "KHR_lights_punctual")) dropped("punctual lights");
  // Totals over the whole file, so that each kind of loss gives one warning however many
  // primitives have it. An attribute map's count() is 0 or 1: three primitives with COLOR_0 make
  // colours 3.
  std::size_t colours = 0, instanced = 0, joints = 0, tangents = 0, tangent_deltas = 0;
  for (const auto& gm : m_.meshes)
    for (const auto& p : gm.primitives) {
      colours += p.attributes.count("COLOR_0");
      joints += p.attributes.count("JOINTS_0");
      tangents += p.attributes.count("TANGENT");
      for (const auto& t : p.targets) tangent_deltas += t.count("TANGENT");
    }
  for (const auto& n : m_.nodes) instanced += has(n.extensions, kInstancing);
  if (colours) dropped(std::to_string(colours) + " vertex colour set(s) (COLOR_0)");
  if (joints) dropped(std::to_string(joints) + " set(s) of joint weights (JOINTS_0 / WEIGHTS_0)");
  // The engine's shaders take no tangents; normal maps are left out as well.
  if (tangents) dropped(std::to_string(tangents) + " set(s) of tangents (TANGENT)");
  if (tangent_deltas) dropped(std::to_string(tangent_deltas) + " morph target tangent delta(s) (TANGENT)");
  if (instanced) dropped("mesh instancing (" + std::string(kInstancing) + ") on " + std::to_string(instanced) +
                         " node(s); each such node shows its mesh once");
  // The names excluded here are accepted, reported above in their own words, or simply not worth a
  // warning; each other extension in the list gets its own line.
  for (const std::string& e : m_.extensionsUsed)
    if (e != kTextureTransform && e != kQuantization && e != kMeshoptExt && e != kDraco && e != kInstancing &&
        e != "KHR_lights_punctual" && e != "EXT_texture_webp" && e != "KHR_materials_emissive_strength")
      dropped("the extension " + e);
  return {};
}

// The order matters: renderer() takes finished entries from b_.materials and b_.meshes, and
// components() hands clip_owners_ to its read context, so it follows animations(). The first error
// ends the build and leaves the bundle partly filled.
Result<void> Builder::build() {
  if (auto ok = check_uris(); !ok) return ok;
  if (auto ok = extensions(); !ok) return ok;
  if (auto ok = textures(); !ok) return ok;
  if (auto ok = materials(); !ok) return ok;
  if (auto ok = meshes(); !ok) return ok;

  // Both lists go by glTF node index. A node that no built scene reaches keeps state 0 and a null
  // entry in b_.nodes.
  state_.assign(m_.nodes.size(), 0);
  b_.nodes.assign(m_.nodes.size(), nullptr);
  int default_scene = m_.defaultScene;
  // A negative index means the file names no default, and scene 0 is taken instead. With no scenes
  // at all it stays negative and no tree is built. An index past the end is an error: 3 fails in a
  // file of three scenes.
  if (default_scene >= static_cast<int>(m_.scenes.size()))
    return r_.fail("the default scene " + std::to_string(default_scene) + " does not exist");
  if (default_scene < 0 && !m_.scenes.empty()) default_scene = 0;
  if (default_scene >= 0)
    if (auto ok = scene(static_cast<std::size_t>(default_scene), b_.assets); !ok) return ok;
  // The default scene is never taken as the templates, even if it has that name; its roots go to
  // the assets. The search stops at the first match, so a second scene of that name is listed
  // among the dropped ones.
  int templates = -1;
  for (std::size_t s = 0; s < m_.scenes.size(); ++s)
    if (static_cast<int>(s) != default_scene && m_.scenes[s].name == kTemplatesScene) {
      if (auto ok = scene(s, b_.templates); !ok) return ok;
      templates = static_cast<int>(s);
      break;
    }
  // A bundle's assets are the default scene's roots and its templates those of "templates";
  // any other scene is not shown.
  std::string others;
  for (std::size_t s = 0; s < m_.scenes.size(); ++s)
    if (static_cast<int>(s) != default_scene && static_cast<int>(s) != templates)
      others += (others.empty() ? "" : ", ") + std::to_string(s) +
                (m_.scenes[s].name.empty() ? "" : " (" + m_.scenes[s].name + ")");
  if (!others.empty()) dropped("scene(s) other than the default and \"templates\": " + others);
  if (auto ok = animations(); !ok) return ok;
  components();
  return {};
}

// Run before anything is built. A buffer may have a data URI, since that holds the bytes itself;
// for an image, a URI of whatever kind that is still set is refused.
Result<void> Builder::check_uris() {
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

// Appends the scene's root nodes to `roots`, building those that do not exist yet. Nodes are
// shared between scenes through state_ and b_.nodes, so a node is created once for the whole
// bundle.
Result<void> Builder::scene(std::size_t s, std::vector<Node*>& roots) {
  for (int n : m_.scenes[s].nodes) {
    const std::string what = "scene " + std::to_string(s) + " root " + std::to_string(n);
    if (n < 0 || static_cast<std::size_t>(n) >= m_.nodes.size()) return r_.fail(what + " does not exist");
    // Already built: as a parentless root it is reused, so two scenes may list the same root.
    // State 1 cannot occur here, because node() has either finished its tree or failed the build.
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

// Builds a node and then its children, depth first. The caller must have checked `index`, which is
// used on state_ unchecked. The root has depth 0, so depth 256 is still accepted and 257 refused.
Result<Node*> Builder::node(int index, Node* parent, int depth) {
  const auto i = static_cast<std::size_t>(index);
  const std::string what = "node " + std::to_string(index);
  if (depth > kMaxDepth) return r_.fail(what + " is nested more than " + std::to_string(kMaxDepth) + " deep");
  // State 1 marks the nodes on the path from the root to here. If node 4 has child 7 and 7 has
  // child 4, the second visit to 4 finds it still at 1, which stops an endless recursion.
  if (state_[i] == 1) return r_.fail(what + " is its own ancestor");
  // Also met when a node built as the root of one scene turns up as a child in a later one.
  if (state_[i] == 2) return r_.fail(what + " has more than one parent");
  state_[i] = 1;
  const auto& gn = m_.nodes[i];
  Node& n = b_.store().create_node(gn.name.empty() ? "node" + std::to_string(index) : gn.name, parent);
  b_.nodes[i] = &n;

  if (auto ok = transform(gn, n, what); !ok) return ok.error();
  if (gn.mesh >= 0) {
    // renderer() indexes the model's meshes and the bundle's with this number unchecked; meshes()
    // made the two lists equally long.
    if (static_cast<std::size_t>(gn.mesh) >= b_.meshes.size())
      return r_.fail(what + " names mesh " + std::to_string(gn.mesh) + ", which does not exist");
    if (auto ok = renderer(gn, n, what); !ok) return ok.error();
  }
  // Only the keys the engine reads are converted; a modeller's other notes stay behind.
  if (const tinygltf::Value& extras = gn.extras; extras.IsObject()) {
    // A tag that is not a string is passed over without a warning, unlike a wrong "active" below.
    if (extras.Has("tag") && extras.Get("tag").IsString()) n.set_tag(extras.Get("tag").Get<std::string>());
    if (extras.Has("active")) {
      if (auto on = flag(extras.Get("active"))) n.set_active(*on);
      else b_.warnings.push_back("bundle " + b_.name + ": " + what + " (" + n.name() +
                                 "): \"active\" is not true, false, 0 or 1; ignored");
    }
    // Only queued here: components() attaches them once the trees and clips are done. The JSON is
    // a converted copy, and the queue keeps it alive until then.
    if (extras.Has("components")) pending_.push_back({&n, index, to_json(extras.Get("components"))});
  }
  for (int c : gn.children) {
    if (c < 0 || static_cast<std::size_t>(c) >= m_.nodes.size())
      return r_.fail(what + " has child " + std::to_string(c) + ", which does not exist");
    auto child = node(c, &n, depth + 1);
    if (!child) return child.error();
  }
  // Set only after the whole subtree: any earlier, a descendant pointing back here would be
  // reported as a second parent instead of a cycle.
  state_[i] = 2;
  return &n;
}

// A 16-value matrix takes precedence over translation, rotation and scale. Parts that are absent
// (empty) are not set on the node; parts of the wrong length are errors.
Result<void> Builder::transform(const tinygltf::Node& gn, Node& n, const std::string& what) {
  if (gn.matrix.size() == 16) {
    if (!finite(gn.matrix)) return r_.fail(what + " has a matrix with values that are not finite");
    Mat4 m;
    // glTF stores matrices by column, as glm does: value 13 is column 3, row 1, the y of the
    // translation.
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) m[c][r] = static_cast<float>(gn.matrix[static_cast<std::size_t>(c * 4 + r)]);
    // Mirroring on both sides changes the space the matrix works in. Entries with exactly one x
    // index change sign and the diagonal does not: translation (2, 3, 4) becomes (-2, 3, 4), while
    // a scale of 2 along x stays 2.
    const Mat4 s = glm::scale(Mat4(1.0f), Vec3(-1, 1, 1));
    m = s * m * s;
    Vec3 scale, translation, skew;
    Vec4 perspective;
    Quat rotation;
    // decompose returns false for a singular matrix, such as one with a zero scale on an axis; the
    // test of w catches a rotation that came out as NaN.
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
    // glTF writes x, y, z, w but the constructor takes w first: the identity [0, 0, 0, 1] becomes
    // Quat(1, 0, 0, 0).
    Quat q(float(gn.rotation[3]), float(gn.rotation[0]), float(gn.rotation[1]), float(gn.rotation[2]));
    // A quaternion of zero length cannot be normalized and stands for no rotation.
    if (glm::length(q) < 1e-6f) return r_.fail(what + " has a zero rotation quaternion");
    n.transform().set_local_rotation(mirror(q));
  } else if (!gn.rotation.empty()) {
    return r_.fail(what + " has a rotation that is not 4 numbers");
  }
  // Not mirrored, unlike the other two: a scale along an axis is the same after that axis is
  // flipped, as on the diagonal in the matrix case.
  if (gn.scale.size() == 3)
    n.transform().set_local_scale(Vec3(float(gn.scale[0]), float(gn.scale[1]), float(gn.scale[2])));
  else if (!gn.scale.empty()) return r_.fail(what + " has a scale that is not 3 numbers");
  return {};
}

// Expects gn.mesh to be in range. The materials go in primitive order, which is also the submesh
// order mesh() uses, so material k belongs to submesh k.
Result<void> Builder::renderer(const tinygltf::Node& gn, Node& n, const std::string& what) {
  const auto& gm = m_.meshes[static_cast<std::size_t>(gn.mesh)];
  const auto& mesh = b_.meshes[static_cast<std::size_t>(gn.mesh)];
  std::vector<std::shared_ptr<Material>> mats;
  mats.reserve(gm.primitives.size());
  for (const auto& p : gm.primitives) {
    // A primitive may name no material and gets the default one; naming one that does not exist is
    // an error.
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
    // The node's weights replace the mesh's as a whole; the two lists are not merged.
    const std::vector<double>& w = !gn.weights.empty() ? gn.weights : gm.weights;
    if (!finite(w)) return r_.fail(what + " has morph weights that are not finite");
    // Surplus weights are ignored, and shapes without a weight, or with a zero one, are not set.
    // The engine's weights are percentages: 0.25 in the file is set as 25.
    for (std::size_t i = 0; i < w.size() && i < mesh->blend_shape_count(); ++i)
      if (w[i] != 0) r.set_blend_shape_weight(static_cast<int>(i), static_cast<float>(w[i] * 100.0));
  } else {
    n.add_component<MeshFilter>().mesh = mesh;
    n.add_component<MeshRenderer>().set_shared_materials(std::move(mats));
  }
  return {};
}

// Nothing here fails the load: a bad entry becomes a warning and the rest goes on.
void Builder::components() {
  BundleReadContext ctx(b_, o_, clip_owners_);
  struct Made {
    Component* c;
    const TypeInfo* t;
    const Json* fields;
    std::string where;
  };
  // Holds pointers into the JSON of pending_, so pending_ must not change until the second loop
  // has read the fields.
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
      // Tested before attach(), so a refused type leaves nothing on the node.
      if (!allowed_in_model_bundles(t->name)) {
        warn(where + ": component type \"" + type + "\" is not a model component; skipped");
        continue;
      }
      Component& c = p.node->attach(t->factory());
      if (auto e = cj.find("enabled"); e != cj.end()) {
        if (auto on = flag(*e)) c.set_enabled(*on);
        else warn(where + "." + type + ": \"enabled\" is not true, false, 0 or 1; ignored");
      }
      if (auto f = cj.find("fields"); f != cj.end()) made.push_back({&c, t, &*f, where + "." + type});
    }
  }
  for (auto& m : made) {
    ctx.set_origin(&m.c->node());
    // This skip has to come before push(), or the path would keep an entry that is never popped
    // and later messages would name the wrong place.
    if (!m.fields->is_object()) {
      warn(m.where + ": \"fields\" is not an object");
      continue;
    }
    ctx.push(m.where);
    for (const auto& [key, value] : m.fields->items()) {
      const FieldInfo* f = m.t->field(key);
      // An unknown key is recorded and the component's other fields are still read.
      if (!f) {
        ctx.error("unknown field \"" + key + "\"");
        continue;
      }
      f->read(*m.c, value, ctx);
    }
    ctx.pop();
  }
  // The context gathers its errors during the loop above; they must join the warnings before the
  // log below walks that list.
  for (const auto& e : ctx.errors()) warn(e);
  // Logs the warnings of the whole build, those from extensions() and node() included, which works
  // because build() calls this last.
  if (o_.log_warnings)
    for (const auto& w : b_.warnings) log_warning(w);
}

}  // namespace sv::gltf
