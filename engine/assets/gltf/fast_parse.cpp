// Each part follows tinygltf's own parse of the same part (its ParseNode, ParseAccessor...),
// with one rule where tinygltf would be lenient or fail: a field that is there but not of
// the type tinygltf reads, a required field that is missing, a key written twice (nlohmann
// keeps the last, and tinygltf then walks keys in sorted order) in an object read field by
// field: not sure, give up (throw Unsure). What tinygltf does without doubt, even where it
// is odd (an animation sampler carries its animation's extensions, a morph target keeps
// only its integer members, one that is not an object is passed over), is done the same
// here, so that both give equal models. The elements' reading is in fast_parse_json.h.
#include "engine/assets/gltf/fast_parse.h"

#include <simdjson.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/assets/gltf/fast_parse_json.h"

namespace sv::gltf {
namespace {

using namespace fast;

// ---- the parts ---------------------------------------------------------------------------

struct Bin {
  // Points into the caller's .glb bytes and owns nothing. It stays null when the container ends
  // with its JSON chunk, and buffer() then gives up on a document that declares a buffer.
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// The chunk may be longer than the buffer, as when it is padded: a byteLength of 10 in a 12-byte
// chunk takes the first 10 bytes, while 13 gives up.
tinygltf::Buffer buffer(const Obj& o, Bin bin) {
  tinygltf::Buffer b;
  const std::size_t length = o.req<std::size_t>("byteLength");
  // A URI (external, or data) is tinygltf's to resolve or refuse.
  if (o.get("uri") || !bin.data || bin.size == 0 || length > bin.size) unsure();
  // Copied, so the model does not depend on the .glb bytes once the parse is over.
  b.data.assign(bin.data, bin.data + length);
  o.opt("name", b.name);
  o.common(b);
  return b;
}

// The buffer index is stored as read; only image() later checks it, for the views that images use.
tinygltf::BufferView buffer_view(const Obj& o) {
  tinygltf::BufferView v;
  v.byteOffset = 0;
  v.byteStride = 0;
  v.buffer = o.req<int>("buffer");
  o.opt("byteOffset", v.byteOffset);
  v.byteLength = o.req<std::size_t>("byteLength");
  o.opt("byteStride", v.byteStride);
  // A stride of 0, given or left out, passes both tests. So does 12, while 6 (not a multiple of 4)
  // and 256 (over the limit) give up.
  if (v.byteStride > 252 || v.byteStride % 4 != 0) unsure();
  int target = 0;
  o.opt("target", target);
  // An unknown target becomes 0 instead of giving up. mark_targets() may still overwrite the value
  // once the meshes are read.
  v.target = target == TINYGLTF_TARGET_ARRAY_BUFFER || target == TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER ? target : 0;
  o.opt("name", v.name);
  o.common(v);
  return v;
}

// The match is exact, case included. Since unsure() never returns, the function needs no value
// after the loop.
int accessor_type(const std::string& t) {
  static const std::pair<std::string_view, int> kTypes[] = {
      {"SCALAR", TINYGLTF_TYPE_SCALAR}, {"VEC2", TINYGLTF_TYPE_VEC2}, {"VEC3", TINYGLTF_TYPE_VEC3},
      {"VEC4", TINYGLTF_TYPE_VEC4},     {"MAT2", TINYGLTF_TYPE_MAT2}, {"MAT3", TINYGLTF_TYPE_MAT3},
      {"MAT4", TINYGLTF_TYPE_MAT4}};
  for (const auto& [name, type] : kTypes)
    if (t == name) return type;
  unsure();
}

tinygltf::Accessor accessor(const Obj& o) {
  tinygltf::Accessor a;
  // Defaults come first because opt() leaves its output alone when the key is absent. A bufferView
  // of -1 means no view, which mark_targets() later tests for.
  a.bufferView = -1;
  a.byteOffset = 0;
  a.normalized = false;
  o.opt("bufferView", a.bufferView);
  o.opt("byteOffset", a.byteOffset);
  o.opt("normalized", a.normalized);
  // Read as unsigned, so a negative component type already gives up here, and the range test below
  // keeps the later cast to int from losing anything.
  const std::size_t component = o.req<std::size_t>("componentType");
  a.count = o.req<std::size_t>("count");
  a.type = accessor_type(o.req<std::string>("type"));
  o.opt("name", a.name);
  o.opt("min", a.minValues);
  o.opt("max", a.maxValues);
  if (component < TINYGLTF_COMPONENT_TYPE_BYTE || component > TINYGLTF_COMPONENT_TYPE_DOUBLE) unsure();
  a.componentType = static_cast<int>(component);
  o.common(a);
  // Once the key is there it must be complete: Obj throws when sparse, indices or values is not an
  // object, and need() or req() when a member is missing. Only the two byte offsets may be left
  // out, and they count as 0.
  if (auto s = o.get("sparse")) {
    const Obj sparse(*s);
    const Obj indices(sparse.need("indices")), values(sparse.need("values"));
    a.sparse.isSparse = true;
    a.sparse.count = sparse.req<int>("count");
    a.sparse.indices.bufferView = indices.req<int>("bufferView");
    a.sparse.indices.byteOffset = 0;
    indices.opt("byteOffset", a.sparse.indices.byteOffset);
    a.sparse.indices.componentType = indices.req<int>("componentType");
    a.sparse.values.bufferView = values.req<int>("bufferView");
    a.sparse.values.byteOffset = 0;
    values.opt("byteOffset", a.sparse.values.byteOffset);
  }
  return a;
}

// With all_ints a non-integer member gives up; without it the member is dropped. So {"POSITION":
// 1, "NORMAL": "x"} throws as a primitive's attributes, but as a morph target becomes {POSITION:
// 1}. A repeated key does not give up here, as it would in Obj::get(): members() keeps the last.
std::map<std::string, int> int_members(dom::element e, bool all_ints) {
  std::map<std::string, int> out;
  for (auto& [k, v] : members(object_of(e))) {
    if (is_int(v)) out[k] = as_int(v);
    else if (all_ints) unsure();
  }
  return out;
}

tinygltf::Primitive primitive(const Obj& o) {
  tinygltf::Primitive p;
  // For material and indices, -1 stands for "not given"; mark_targets() relies on that to tell a
  // primitive without indices.
  p.material = -1;
  p.mode = TINYGLTF_MODE_TRIANGLES;
  p.indices = -1;
  o.opt("material", p.material);
  o.opt("mode", p.mode);
  o.opt("indices", p.indices);
  const dom::element attributes = o.need("attributes");
  if (attributes.type() != Type::OBJECT) unsure();
  p.attributes = int_members(attributes, true);
  // Entries that are not objects add nothing, so p.targets can be shorter than the JSON array.
  if (auto t = o.get("targets"); t && t->type() == Type::ARRAY)
    for (dom::element target : array_of(*t))
      if (target.type() == Type::OBJECT) p.targets.push_back(int_members(target, false));
  o.common(p);
  return p;
}

tinygltf::Mesh mesh(const Obj& o) {
  tinygltf::Mesh m;
  o.opt("name", m.name);
  // Stricter than the morph targets above: an entry that is not an object makes Obj throw, and the
  // whole file goes to tinygltf.
  if (auto p = o.get("primitives"); p && p->type() == Type::ARRAY)
    for (dom::element x : array_of(*p)) m.primitives.push_back(primitive(Obj(x)));
  o.opt("weights", m.weights);
  o.common(m);
  return m;
}

// Marks the views meshes read, as tinygltf does after its meshes.
void mark_targets(tinygltf::Model& m) {
  // For attributes and morph targets, an accessor or view index out of range is passed over
  // quietly; the indices accessor below gives up instead.
  auto mark = [&](int accessor, int target) {
    if (accessor < 0 || static_cast<std::size_t>(accessor) >= m.accessors.size()) return;
    const int view = m.accessors[static_cast<std::size_t>(accessor)].bufferView;
    if (view >= 0 && static_cast<std::size_t>(view) < m.bufferViews.size())
      m.bufferViews[static_cast<std::size_t>(view)].target = target;
  };
  // The order decides who wins a shared view. Indices are marked before attributes, so a view used
  // by both in one primitive ends as ARRAY_BUFFER, and a later primitive overwrites an earlier
  // one.
  for (const auto& mesh : m.meshes)
    for (const auto& p : mesh.primitives) {
      if (p.indices > -1) {
        if (static_cast<std::size_t>(p.indices) >= m.accessors.size()) unsure();
        // An index accessor without a buffer view (bufferView -1) gives up too, even if it is
        // sparse.
        const int view = m.accessors[static_cast<std::size_t>(p.indices)].bufferView;
        if (view < 0 || static_cast<std::size_t>(view) >= m.bufferViews.size()) unsure();
        m.bufferViews[static_cast<std::size_t>(view)].target = TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER;
      }
      for (const auto& [name, a] : p.attributes) mark(a, TINYGLTF_TARGET_ARRAY_BUFFER);
      for (const auto& target : p.targets)
        for (const auto& [name, a] : target) mark(a, TINYGLTF_TARGET_ARRAY_BUFFER);
    }
}

tinygltf::Node node(const Obj& o) {
  tinygltf::Node n;
  n.skin = n.camera = n.mesh = -1;
  o.opt("name", n.name);
  o.opt("skin", n.skin);
  // When a matrix is there, the other three are not even looked at, so a mistyped rotation beside
  // it does not give up. An empty matrix array also counts as there.
  if (!o.opt("matrix", n.matrix)) {
    o.opt("rotation", n.rotation);
    o.opt("scale", n.scale);
    o.opt("translation", n.translation);
  }
  o.opt("camera", n.camera);
  o.opt("mesh", n.mesh);
  o.opt("children", n.children);
  o.opt("weights", n.weights);
  o.common(n);
  return n;
}

tinygltf::Scene scene(const Obj& o) {
  tinygltf::Scene s;
  o.opt("nodes", s.nodes);
  o.opt("name", s.name);
  o.common(s);
  return s;
}

// Serves the plain, normal and occlusion texture structs: the requires tests pick at compile time
// whether scale or strength exists to be filled. An absent key leaves info as constructed, but a
// key that is there must hold an object with an index.
template <class Info>
void texture_info(const Obj& parent, std::string_view key, Info& info) {
  auto e = parent.get(key);
  if (!e) return;
  const Obj o(*e);
  info.index = o.req<int>("index");
  o.opt("texCoord", info.texCoord);
  if constexpr (requires { info.scale; }) o.opt("scale", info.scale);
  if constexpr (requires { info.strength; }) o.opt("strength", info.strength);
  o.common(info);
}

// The material's old-style parameter maps: a string, a number array, a number, an object's
// number members, or a boolean.
bool parameter(dom::element e, tinygltf::Parameter& p) {
  // False means "record nothing": the callers then drop p. It may be half filled by that point, as
  // [1, "x"] pushes 1 before it fails.
  switch (e.type()) {
    case Type::STRING: p.string_value = std::string(e.get_string().value_unsafe()); return true;
    case Type::ARRAY:
      for (dom::element x : array_of(e)) {
        auto n = number(x);
        if (!n) return false;
        p.number_array.push_back(*n);
      }
      return true;
    case Type::INT64:
    case Type::UINT64:
    // number() has a value for each of these three types, so it is dereferenced without a test.
    case Type::DOUBLE: p.number_value = *number(e); p.has_number_value = true; return true;
    // Members that are not numbers are left out: {"index": 2, "extensions": {}} keeps only index =
    // 2.
    case Type::OBJECT:
      for (auto& [k, v] : members(object_of(e)))
        if (auto n = number(v)) p.json_double_value.emplace(k, *n);
      return true;
    case Type::BOOL: p.bool_value = e.get_bool().value_unsafe(); return true;
    case Type::NULL_VALUE: break;
  }
  return false;
}

// Most of a material is stored twice: in typed fields, and again as Parameter entries, in values
// for the members of pbrMetallicRoughness and in additionalValues for the material's own. A change
// to one form must keep the other in step.
tinygltf::Material material(const Obj& o) {
  tinygltf::Material m;
  o.opt("name", m.name);
  // opt() returns true for any array that is there, so an empty one fails the size test and gives
  // up; only an absent key gives black.
  if (o.opt("emissiveFactor", m.emissiveFactor)) {
    if (m.emissiveFactor.size() != 3) unsure();
  } else {
    m.emissiveFactor = {0.0, 0.0, 0.0};
  }
  o.opt("alphaMode", m.alphaMode);
  o.opt("alphaCutoff", m.alphaCutoff);
  o.opt("doubleSided", m.doubleSided);
  if (auto e = o.get("pbrMetallicRoughness")) {
    const Obj pbr(*e);
    auto& p = m.pbrMetallicRoughness;
    std::vector<double> base;
    // An absent factor leaves the default that tinygltf's struct was constructed with.
    if (pbr.opt("baseColorFactor", base)) {
      if (base.size() != 4) unsure();
      p.baseColorFactor = base;
    }
    texture_info(pbr, "baseColorTexture", p.baseColorTexture);
    texture_info(pbr, "metallicRoughnessTexture", p.metallicRoughnessTexture);
    pbr.opt("metallicFactor", p.metallicFactor);
    pbr.opt("roughnessFactor", p.roughnessFactor);
    pbr.common(p);
    // No key is skipped here, unlike in the loop over the material below, so extras and extensions
    // also get an entry when parameter() can hold them.
    for (auto& [k, v] : members(pbr.raw())) {
      tinygltf::Parameter param;
      if (parameter(v, param)) m.values.emplace(k, std::move(param));
    }
  }
  texture_info(o, "normalTexture", m.normalTexture);
  texture_info(o, "occlusionTexture", m.occlusionTexture);
  texture_info(o, "emissiveTexture", m.emissiveTexture);
  for (auto& [k, v] : members(o.raw())) {
    // These four are kept elsewhere: the first in values and the typed struct, the others in the
    // material's own fields.
    if (k == "pbrMetallicRoughness" || k == "extensions" || k == "extras" || k == "name") continue;
    tinygltf::Parameter param;
    if (parameter(v, param)) m.additionalValues.emplace(k, std::move(param));
  }
  o.common(m);
  return m;
}

// Needs m.buffers and m.bufferViews already filled. No pixels are decoded here: the image only
// names its view, and width and height are whatever the JSON says, or 0.
tinygltf::Image image(const Obj& o, const tinygltf::Model& m) {
  tinygltf::Image i;
  // A URI's bytes are tinygltf's to decode (data) or refuse (external).
  if (o.get("uri")) unsure();
  o.opt("name", i.name);
  i.bufferView = o.req<int>("bufferView");
  o.opt("mimeType", i.mimeType);
  i.width = i.height = 0;
  o.opt("width", i.width);
  o.opt("height", i.height);
  o.common(i);
  if (i.bufferView < 0 || static_cast<std::size_t>(i.bufferView) >= m.bufferViews.size()) unsure();
  // The cast also catches a negative buffer index: -1 becomes the largest size_t, which is never
  // below the buffer count.
  if (static_cast<std::size_t>(m.bufferViews[static_cast<std::size_t>(i.bufferView)].buffer) >= m.buffers.size())
    unsure();
  return i;
}

tinygltf::Texture texture(const Obj& o) {
  tinygltf::Texture t;
  // -1 stands for "not given" in both.
  t.sampler = t.source = -1;
  o.opt("sampler", t.sampler);
  o.opt("source", t.source);
  o.common(t);
  o.opt("name", t.name);
  return t;
}

tinygltf::Animation animation(const Obj& o) {
  tinygltf::Animation a;
  if (auto c = o.get("channels"); c && c->type() == Type::ARRAY)
    for (dom::element x : array_of(*c)) {
      const Obj co(x);
      tinygltf::AnimationChannel ch;
      ch.sampler = co.req<int>("sampler");
      // A channel whose target is missing or not an object is still kept, with the target fields
      // as constructed. A target that is an object must have both node and path.
      if (auto t = co.get("target"); t && t->type() == Type::OBJECT) {
        const Obj target(*t);
        ch.target_node = target.req<int>("node");
        ch.target_path = target.req<std::string>("path");
        target.extensions(ch.target_extensions);
      }
      co.common(ch);
      a.channels.push_back(std::move(ch));
    }
  if (auto s = o.get("samplers"); s && s->type() == Type::ARRAY)
    for (dom::element x : array_of(*s)) {
      const Obj so(x);
      tinygltf::AnimationSampler sampler;
      sampler.input = so.req<int>("input");
      so.opt("interpolation", sampler.interpolation);
      sampler.output = so.req<int>("output");
      o.extensions(sampler.extensions);  // the animation's, as tinygltf has it
      // The sampler's own extras are read by hand, since common() would also replace the
      // animation's extensions set just above.
      if (auto e = so.get("extras")) sampler.extras = to_value(*e);
      a.samplers.push_back(std::move(sampler));
    }
  o.opt("name", a.name);
  o.common(a);
  return a;
}

tinygltf::Skin skin(const Obj& o) {
  tinygltf::Skin s;
  s.skeleton = s.inverseBindMatrices = -1;
  o.opt("name", s.name);
  // Only presence is required: an empty joints array passes.
  if (!o.opt("joints", s.joints)) unsure();
  o.opt("skeleton", s.skeleton);
  o.opt("inverseBindMatrices", s.inverseBindMatrices);
  o.common(s);
  return s;
}

tinygltf::Sampler sampler(const Obj& o) {
  tinygltf::Sampler s;
  // Filters have no default in the file's terms, so -1 records that none was given; wrapping falls
  // back to repeat.
  s.minFilter = s.magFilter = -1;
  s.wrapS = s.wrapT = TINYGLTF_TEXTURE_WRAP_REPEAT;
  o.opt("name", s.name);
  o.opt("minFilter", s.minFilter);
  o.opt("magFilter", s.magFilter);
  o.opt("wrapS", s.wrapS);
  o.opt("wrapT", s.wrapT);
  o.common(s);
  return s;
}

tinygltf::Camera camera(const Obj& o) {
  tinygltf::Camera c;
  c.type = o.req<std::string>("type");
  // Only the projection that type names is read; an object for the other one is ignored.
  if (c.type == "orthographic") {
    const Obj v(o.need("orthographic"));
    auto& p = c.orthographic;
    p.xmag = v.req<double>("xmag");
    p.ymag = v.req<double>("ymag");
    p.zfar = v.req<double>("zfar");
    p.znear = v.req<double>("znear");
    v.common(p);
  } else if (c.type == "perspective") {
    const Obj v(o.need("perspective"));
    auto& p = c.perspective;
    p.yfov = v.req<double>("yfov");
    p.znear = v.req<double>("znear");
    // Both optional values are set to 0.0, which is what a left-out aspectRatio or zfar looks like
    // in the model.
    p.aspectRatio = 0.0;
    v.opt("aspectRatio", p.aspectRatio);
    p.zfar = 0.0;
    v.opt("zfar", p.zfar);
    v.common(p);
  } else {
    unsure();
  }
  o.opt("name", c.name);
  o.common(c);
  return c;
}

// tinygltf's checks of the container, in its order.
bool container(std::span<const std::uint8_t> glb, std::span<const std::uint8_t>& json, Bin& bin) {
  if (glb.size() < 20 || std::memcmp(glb.data(), "glTF", 4) != 0) return false;
  // Widened to 64 bits so the sums below cannot wrap: a JSON length of 0xFFFFFFFF plus 20 would be
  // 19 in 32 bits and pass for a short chunk.
  const std::uint64_t length = u32(glb.data() + 8), json_length = u32(glb.data() + 12);
  // Where the JSON chunk ends: 12 bytes of file header, 8 of chunk header, then the text. As 20 is
  // a multiple of 4, the later head % 4 test asks the same of the JSON length.
  const std::uint64_t head = 20 + json_length;
  if (head > glb.size() || json_length < 1 || length > glb.size() || head > length ||
      u32(glb.data() + 16) != 0x4E4F534A || head % 4 != 0)
    return false;
  // Equal means nothing follows the JSON, which is accepted and leaves bin null.
  if (head != length) {
    if (head + 12 > length) return false;
    const std::uint32_t bin_length = u32(glb.data() + head);
    if (bin_length < 4 || bin_length % 4 != 0 || bin_length + head > length || u32(glb.data() + head + 4) != 0x004E4942)
      return false;
    bin = {glb.data() + head + 8, bin_length};
  }
  json = glb.subspan(20, json_length);
  return json.size() >= 4;
}

// nlohmann reads "-0" as a signed integer, which tinygltf does not take where it wants an
// unsigned one; simdjson reads it as 0. Rare enough to give such a file to tinygltf.
bool has_negative_zero(std::span<const std::uint8_t> json) {
  // Scans raw bytes, strings and exponents included, so a name like "part-01" or a number like
  // 1e-05 also sends the file to tinygltf. That costs only speed. -0.5 does not, because of the
  // point after the 0.
  const auto* p = reinterpret_cast<const char*>(json.data());
  const char* const end = p + json.size();
  while ((p = static_cast<const char*>(std::memchr(p, '-', static_cast<std::size_t>(end - p))))) {
    ++p;
    // The bounds test must come first, as the '-' may have been the last byte.
    if (p + 1 >= end || *p != '0') continue;
    const char next = p[1];
    if (next != '.' && next != 'e' && next != 'E') return true;
  }
  return false;
}

// The order of the parts matters: mark_targets() needs views, accessors and meshes, and image()
// checks against buffers and views. Any Unsure thrown on the way leaves m half filled.
void model(dom::element doc, Bin bin, tinygltf::Model& m) {
  const Obj root(doc);
  // The asset and its version, which the reader requires.
  const Obj asset(root.need("asset"));
  m.asset.version = asset.req<std::string>("version");
  asset.opt("generator", m.asset.generator);
  asset.opt("minVersion", m.asset.minVersion);
  asset.opt("copyright", m.asset.copyright);
  asset.common(m.asset);
  for (const char* key : {"extensionsUsed", "extensionsRequired"}) {
    // Index 10 is the first letter after "extensions": 'U' in extensionsUsed, 'R' in
    // extensionsRequired.
    auto& list = key[10] == 'U' ? m.extensionsUsed : m.extensionsRequired;
    if (auto e = root.get(key); e && e->type() == Type::ARRAY)
      for (dom::element x : array_of(*e))
        list.push_back(x.type() == Type::STRING ? std::string(x.get_string().value_unsafe()) : std::string());
  }
  each(root, "buffers", [&](const Obj& o) { m.buffers.push_back(buffer(o, bin)); });
  each(root, "bufferViews", [&](const Obj& o) { m.bufferViews.push_back(buffer_view(o)); });
  each(root, "accessors", [&](const Obj& o) { m.accessors.push_back(accessor(o)); });
  each(root, "meshes", [&](const Obj& o) { m.meshes.push_back(mesh(o)); });
  mark_targets(m);
  each(root, "nodes", [&](const Obj& o) { m.nodes.push_back(node(o)); });
  each(root, "scenes", [&](const Obj& o) { m.scenes.push_back(scene(o)); });
  m.defaultScene = -1;
  // A scene that is not an integer is passed over and leaves -1, where opt() would have given up.
  if (auto s = root.get("scene"); s && is_int(*s)) m.defaultScene = as_int(*s);
  each(root, "materials", [&](const Obj& o) { m.materials.push_back(material(o)); });
  each(root, "images", [&](const Obj& o) { m.images.push_back(image(o, m)); });
  each(root, "textures", [&](const Obj& o) { m.textures.push_back(texture(o)); });
  each(root, "animations", [&](const Obj& o) { m.animations.push_back(animation(o)); });
  each(root, "skins", [&](const Obj& o) { m.skins.push_back(skin(o)); });
  each(root, "samplers", [&](const Obj& o) { m.samplers.push_back(sampler(o)); });
  each(root, "cameras", [&](const Obj& o) { m.cameras.push_back(camera(o)); });
  // Must come before the lights test, which looks in the map filled here. Members that are not
  // objects never enter that map, so they do not trigger it.
  root.extensions(m.extensions);
  // Lights tinygltf lifts out of their extension; left to it.
  if (m.extensions.count("KHR_lights_punctual")) unsure();
  if (auto e = root.get("extras")) m.extras = to_value(*e);
}

}  // namespace

// The checks on raw bytes run first, since they are cheap and need no parser.
bool fast_parse(std::span<const std::uint8_t> glb, tinygltf::Model& out) {
  std::span<const std::uint8_t> json;
  Bin bin;
  if (!container(glb, json, bin) || has_negative_zero(json)) return false;
  // One parser a thread keeps its buffers from load to load; a very large document gets
  // its own, so that its memory goes back.
  constexpr std::size_t kKeptCapacity = std::size_t(4) << 20;
  // The elements point into the parser's memory, so it must outlive model(), and the next parse on
  // this thread overwrites that memory. What goes into the model is copied out as strings and
  // values.
  thread_local dom::parser kept;
  std::optional<dom::parser> own;
  // emplace() runs only for documents over 4 MiB; own is declared outside so that its parser lives
  // until the return.
  dom::parser& parser = json.size() <= kKeptCapacity ? kept : own.emplace();
  dom::element doc;
  // The true lets simdjson copy the text to a padded buffer if it needs to, as it reads a little
  // past the end of its input.
  if (parser.parse(json.data(), json.size(), true).get(doc) != simdjson::SUCCESS) return false;
  // Only Unsure turns into false; anything else, such as std::bad_alloc, goes on to the caller.
  try {
    // Built in a local and moved out at the end, so a parse given up halfway does not leave its
    // parts in out.
    tinygltf::Model m;
    model(doc, bin, m);
    out = std::move(m);
    return true;
  } catch (const Unsure&) {
    return false;
  }
}

}  // namespace sv::gltf
