/*
 * Keeps a by-name registry of shaders, stores the property values set on materials, and converts
 * materials to and from JSON. A read looks in the material's own map first, then at the shader's
 * declared default, then falls back to a zero or neutral value. Setters write the map and bump the
 * revision. Loading resolves the shader, builds a fresh material, then applies drawing state,
 * values and textures through those same setters, stopping at the first error.
 */
#include "engine/render/material.h"

#include <cmath>

#include <map>
#include <optional>

#include "engine/core/field_json.h"

namespace sv {

// ---- shaders -----------------------------------------------------------------------------

Shader::Shader(std::string shader_name, std::vector<ShaderProperty> props, int queue, AlphaMode alpha)
    : properties(std::move(props)), render_queue(queue), alpha_mode(alpha) {
  name = std::move(shader_name);
}

// Linear scan, so the first of two properties with the same name wins. The pointer points into
// `properties` and dangles once that vector is changed.
const ShaderProperty* Shader::find_property(std::string_view property) const {
  for (auto& p : properties)
    if (p.name == property) return &p;
  return nullptr;
}

namespace {

using ShaderMap = std::map<std::string, std::shared_ptr<Shader>, std::less<>>;

// Built on the first call, so a lookup made during another file's static initialisation already
// finds the built-in shaders.
ShaderMap& shaders() {
  static ShaderMap map = [] {
    using T = ShaderPropertyType;
    const ShaderProperty color{"_Color", T::color, {1, 1, 1, 1}};
    const ShaderProperty main_tex{"_MainTex", T::texture, {0, 0, 0, 0}};
    ShaderMap m;
    auto add = [&m](Shader s) {
      // Copied before the move: the right side of the assignment is evaluated first, and would
      // leave s.name moved from by the time it served as the key.
      std::string key = s.name;
      m[key] = std::make_shared<Shader>(std::move(s));
    };
    add(Shader("Standard",
               {color, main_tex, {"_Glossiness", T::number, {0.5f, 0, 0, 0}}, {"_Metallic", T::number, {0, 0, 0, 0}},
                {"_BumpMap", T::texture, {0, 0, 0, 0}}, {"_EmissionColor", T::color, {0, 0, 0, 1}}}));
    add(Shader("Unlit/Texture", {main_tex}));
    add(Shader("Unlit/Color", {color}));
    add(Shader("Transparent", {color, main_tex}, render_queue::transparent, AlphaMode::blend));
    add(Shader("UI/Default", {color, main_tex}, render_queue::transparent, AlphaMode::blend));
    return m;
  }();
  return map;
}

}  // namespace

std::shared_ptr<Shader> find_shader(std::string_view name) {
  auto& m = shaders();
  auto it = m.find(name);
  return it == m.end() ? nullptr : it->second;
}

// Null is ignored. The key is a copy of the name at this moment, so renaming the shader afterwards
// does not change the name it is found under.
void register_shader(std::shared_ptr<Shader> shader) {
  if (!shader) return;
  std::string key = shader->name;
  shaders()[key] = std::move(shader);
}

// ---- materials ---------------------------------------------------------------------------

Material::Material() : Material(nullptr) {}

Material::Material(std::shared_ptr<Shader> shader, std::string material_name)
    : shader_(shader ? std::move(shader) : find_shader("Standard")) {
  name = std::move(material_name);
}

// The copy has its own property maps but shares the shader and texture objects with the source, so
// a change inside a texture shows in both. Its revision restarts at 0 and counts only its own
// changes.
std::shared_ptr<Material> Material::clone(std::string new_name) const {
  auto m = std::make_shared<Material>(*this);
  m->name = std::move(new_name);
  m->revision_ = 0;
  return m;
}

// Unlike the constructor, null is stored as it is, with no fallback to "Standard". Unset
// properties then read as zero, the queue as geometry and the alpha mode as opaque, unless
// overridden here.
void Material::set_shader(std::shared_ptr<Shader> shader) {
  shader_ = std::move(shader);
  changed();
}

// A texture slot made only by setting a scale or offset counts too, even though it holds no
// picture.
bool Material::has_property(std::string_view property) const {
  if (vectors_.count(property) || floats_.count(property) || textures_.count(property)) return true;
  return shader_ && shader_->find_property(property);
}

void Material::set_color(std::string_view property, Color c) { set_vector(property, Vec4(c.r, c.g, c.b, c.a)); }

Color Material::get_color(std::string_view property) const {
  Vec4 v = get_vector(property);
  return {v.x, v.y, v.z, v.w};
}

void Material::set_vector(std::string_view property, Vec4 v) {
  // Looks up by view first, so overwriting an existing property builds no std::string key; only a
  // new name does.
  if (auto it = vectors_.find(property); it != vectors_.end()) it->second = v;
  else vectors_.emplace(std::string(property), v);
  changed();
}

// The shader's default counts only if it is declared as a colour or vector. On a "Standard"
// material with nothing set, "_Color" gives (1, 1, 1, 1), but "_Glossiness", a number, gives (0,
// 0, 0, 0) here and 0.5 through get_float.
Vec4 Material::get_vector(std::string_view property) const {
  if (auto it = vectors_.find(property); it != vectors_.end()) return it->second;
  if (shader_)
    if (const ShaderProperty* p = shader_->find_property(property);
        p && (p->type == ShaderPropertyType::color || p->type == ShaderPropertyType::vector))
      return p->default_value;
  return Vec4(0);
}

void Material::set_float(std::string_view property, float v) {
  if (auto it = floats_.find(property); it != floats_.end()) it->second = v;
  else floats_.emplace(std::string(property), v);
  changed();
}

float Material::get_float(std::string_view property) const {
  if (auto it = floats_.find(property); it != floats_.end()) return it->second;
  if (shader_)
    if (const ShaderProperty* p = shader_->find_property(property); p && p->type == ShaderPropertyType::number)
      return p->default_value.x;
  return 0;
}

// Finds or creates the slot; a new one has no texture, scale (1, 1) and offset (0, 0). It does not
// bump the revision, so each caller must call changed() after writing. The reference survives
// later insertions because map nodes do not move.
TextureProperty& Material::texture_slot(std::string_view property) {
  auto it = textures_.find(property);
  if (it == textures_.end()) it = textures_.emplace(std::string(property), TextureProperty{}).first;
  return it->second;
}

void Material::set_texture(std::string_view property, std::shared_ptr<Texture> texture) {
  texture_slot(property).texture = std::move(texture);
  changed();
}

// Reads with find rather than texture_slot, so asking for a texture never adds a property. The
// shader's declaration is not consulted: a texture property has no default picture.
std::shared_ptr<Texture> Material::get_texture(std::string_view property) const {
  auto it = textures_.find(property);
  return it == textures_.end() ? nullptr : it->second.texture;
}

void Material::set_texture_scale(std::string_view property, Vec2 scale) {
  texture_slot(property).scale = scale;
  changed();
}

Vec2 Material::get_texture_scale(std::string_view property) const {
  auto it = textures_.find(property);
  return it == textures_.end() ? Vec2(1, 1) : it->second.scale;
}

void Material::set_texture_offset(std::string_view property, Vec2 offset) {
  texture_slot(property).offset = offset;
  changed();
}

Vec2 Material::get_texture_offset(std::string_view property) const {
  auto it = textures_.find(property);
  return it == textures_.end() ? Vec2(0, 0) : it->second.offset;
}

// Negative means "not overridden", so 0 is a real override and wins over the shader's queue.
int Material::render_queue() const {
  if (render_queue_ >= 0) return render_queue_;
  return shader_ ? shader_->render_queue : render_queue::geometry;
}

void Material::set_render_queue(int queue) {
  // Any negative value collapses to the single marker -1: set_render_queue(-5) also returns to the
  // shader's queue.
  render_queue_ = queue < 0 ? -1 : queue;
  changed();
}

// Once set, the mode no longer follows the shader, even after set_shader; no setter clears the
// override.
void Material::set_alpha_mode(AlphaMode mode) {
  alpha_mode_ = mode;
  changed();
}

void Material::set_alpha_cutoff(float cutoff) {
  alpha_cutoff_ = cutoff;
  changed();
}

void Material::set_double_sided(bool on) {
  double_sided_ = on;
  changed();
}

Color display_to_linear(Color c) {
  auto f = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
  return {f(c.r), f(c.g), f(c.b), c.a};
}

// Every caller gets the same object, so setting a property on it changes everything that uses it;
// clone it to vary one user. It keeps the "Standard" shader registered at the first call, even if
// that name is replaced later.
std::shared_ptr<Material> default_material() {
  static const std::shared_ptr<Material> m = std::make_shared<Material>(find_shader("Standard"), "Default-Material");
  return m;
}

// ---- files -------------------------------------------------------------------------------

namespace {

// These words must match the ones read_drawing accepts, or written files will not load.
const char* alpha_mode_name(AlphaMode m) {
  switch (m) {
    case AlphaMode::opaque: return "opaque";
    case AlphaMode::mask: return "mask";
    case AlphaMode::blend: return "blend";
  }
  return "opaque";
}

// Demands exactly N numbers and writes them to consecutive floats from `out`, which lets callers
// pass the address of a vector's first component. A failure midway leaves the earlier elements
// written, so callers read into a local and drop it on error.
template <int N>
bool read_floats(const Json& j, float* out) {
  if (!j.is_array() || j.size() != N) return false;
  for (int i = 0; i < N; ++i) {
    if (!j[i].is_number()) return false;
    out[i] = j[i].get<float>();
  }
  return true;
}

}  // namespace

namespace {

// How the material draws: its queue, alpha mode and cut-off, and sides.
std::optional<Error> read_drawing(const Json& j, Material& m, const std::string& where) {
  auto fail = [&](const std::string& what) { return make_error(ErrorKind::parse, where + what); };
  // An absent key leaves the material as constructed, so without "renderQueue" it goes on
  // following its shader. A negative number in the file means the same.
  if (auto it = j.find("renderQueue"); it != j.end()) {
    if (!it->is_number_integer()) return fail("\"renderQueue\" must be an integer");
    m.set_render_queue(it->get<int>());
  }
  if (auto it = j.find("alphaMode"); it != j.end()) {
    // A value that is not a string becomes the empty string, which matches no mode and so ends in
    // the same error as an unknown word.
    std::string s = it->is_string() ? it->get<std::string>() : std::string();
    if (s == "opaque") m.set_alpha_mode(AlphaMode::opaque);
    else if (s == "mask") m.set_alpha_mode(AlphaMode::mask);
    else if (s == "blend") m.set_alpha_mode(AlphaMode::blend);
    else return fail("\"alphaMode\" must be \"opaque\", \"mask\" or \"blend\"");
  }
  if (auto it = j.find("alphaCutoff"); it != j.end()) {
    if (!it->is_number()) return fail("\"alphaCutoff\" must be a number");
    m.set_alpha_cutoff(it->get<float>());
  }
  if (auto it = j.find("doubleSided"); it != j.end()) {
    if (!it->is_boolean()) return fail("\"doubleSided\" must be true or false");
    m.set_double_sided(it->get<bool>());
  }
  return std::nullopt;
}

// The colour, vector and float properties, by name.
std::optional<Error> read_values(const Json& j, Material& m, const std::string& where) {
  auto fail = [&](const std::string& what) { return make_error(ErrorKind::parse, where + what); };
  // Both groups land in the same map. "vectors" is read second, so it wins when a name appears in
  // both.
  for (const char* key : {"colors", "vectors"}) {
    auto it = j.find(key);
    if (it == j.end()) continue;
    if (!it->is_object()) return fail(std::string("\"") + key + "\" must be an object");
    for (auto& [prop, v] : it->items()) {
      Vec4 value{0};
      if (!read_floats<4>(v, &value.x)) return fail(std::string(key) + "." + prop + ": expected 4 numbers");
      m.set_vector(prop, value);
    }
  }
  if (auto it = j.find("floats"); it != j.end()) {
    if (!it->is_object()) return fail("\"floats\" must be an object");
    for (auto& [prop, v] : it->items()) {
      if (!v.is_number()) return fail("floats." + prop + ": expected a number");
      m.set_float(prop, v.get<float>());
    }
  }
  return std::nullopt;
}

// Texture properties: a texture's name (or null), or an object with the name as "texture"
// and the property's scale and offset.
std::optional<Error> read_textures(const Json& j, Material& m, const std::string& where,
                                   const TextureLookup& find_texture) {
  auto fail = [&](const std::string& what) { return make_error(ErrorKind::parse, where + what); };
  auto it = j.find("textures");
  if (it == j.end()) return std::nullopt;
  if (!it->is_object()) return fail("\"textures\" must be an object");
  for (auto& [prop, v] : it->items()) {
    // `tex` ends up at the JSON value that names the texture: the entry itself in the short form,
    // or its "texture" member in the object form. Scale and offset are applied before the name is
    // resolved.
    const Json* tex = &v;
    if (v.is_object()) {
      if (auto s = v.find("scale"); s != v.end()) {
        Vec2 scale{1};
        if (!read_floats<2>(*s, &scale.x)) return fail("textures." + prop + ".scale: expected 2 numbers");
        m.set_texture_scale(prop, scale);
      }
      if (auto o = v.find("offset"); o != v.end()) {
        Vec2 offset{0};
        if (!read_floats<2>(*o, &offset.x)) return fail("textures." + prop + ".offset: expected 2 numbers");
        m.set_texture_offset(prop, offset);
      }
      auto t = v.find("texture");
      // An object without "texture" is treated like a null one: the scale and offset stay, with no
      // picture.
      tex = t == v.end() ? nullptr : &*t;
    }
    if (!tex || tex->is_null()) {
      // Setting null still creates the slot, so the property exists on the material and is written
      // out again.
      m.set_texture(prop, nullptr);
      continue;
    }
    if (!tex->is_string()) return fail("textures." + prop + ": expected a texture name");
    std::string tname = tex->get<std::string>();
    // Calling an empty std::function throws, so a missing lookup is turned into a null texture and
    // reported as not found below.
    std::shared_ptr<Texture> texture = find_texture ? find_texture(tname) : nullptr;
    if (!texture) return make_error(ErrorKind::not_found, where + "no texture \"" + tname + "\" for " + prop);
    m.set_texture(prop, std::move(texture));
  }
  return std::nullopt;
}

}  // namespace

// On any error the half-filled material is dropped and only the error is returned, so callers
// never see a partly loaded one.
Result<std::shared_ptr<Material>> material_from_json(const Json& j, const TextureLookup& find_texture) {
  if (!j.is_object()) return make_error(ErrorKind::parse, "material: expected an object");
  std::string name = j.value("name", std::string());
  const std::string where = "material \"" + name + "\": ";
  std::shared_ptr<Shader> shader;
  if (auto it = j.find("shader"); it != j.end()) {
    if (!it->is_string()) return make_error(ErrorKind::parse, where + "\"shader\" must be a name");
    shader = find_shader(it->get<std::string>());
    // The placeholder is not registered: two materials naming the same unknown shader get separate
    // objects, and find_shader still returns null for that name.
    if (!shader) shader = std::make_shared<Shader>(it->get<std::string>(), std::vector<ShaderProperty>{});
  }
  // `shader` is still null here when the file has no "shader" key; the constructor then picks
  // "Standard".
  auto m = std::make_shared<Material>(shader, name);
  if (auto e = read_drawing(j, *m, where)) return *e;
  if (auto e = read_values(j, *m, where)) return *e;
  if (auto e = read_textures(j, *m, where, find_texture)) return *e;
  return m;
}

// Writes the effective queue and alpha mode, not whether they were overridden. A "Transparent"
// material with neither set writes 3000 and "blend", and reads back with both as its own
// overrides.
Json material_to_json(const Material& m) {
  Json j{{"name", m.name}};
  if (m.shader()) j["shader"] = m.shader()->name;
  j["renderQueue"] = m.render_queue();
  j["alphaMode"] = alpha_mode_name(m.alpha_mode());
  j["alphaCutoff"] = m.alpha_cutoff();
  j["doubleSided"] = m.double_sided();
  Json vectors = Json::object();
  // Colours come out here as well, since the map does not tell them from vectors; "colors" is
  // accepted on reading but not written.
  for (auto& [k, v] : m.vectors()) vectors[k] = Json::array({v.x, v.y, v.z, v.w});
  j["vectors"] = std::move(vectors);
  Json floats = Json::object();
  for (auto& [k, v] : m.floats()) floats[k] = v;
  j["floats"] = std::move(floats);
  Json textures = Json::object();
  // Textures are written by name only, so loading the result needs a lookup that knows those
  // names.
  for (auto& [k, t] : m.textures())
    textures[k] = Json{{"texture", t.texture ? Json(t.texture->name) : Json(nullptr)},
                       {"scale", Json::array({t.scale.x, t.scale.y})},
                       {"offset", Json::array({t.offset.x, t.offset.y})}};
  j["textures"] = std::move(textures);
  return j;
}

}  // namespace sv
