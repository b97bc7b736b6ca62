// Bundle textures and materials from glTF images, samplers, textures and materials.
#include <cmath>

#include "engine/assets/gltf/builder.h"
#include "engine/assets/gltf/images.h"
#include "engine/assets/gltf_space.h"
#include "engine/render/image.h"
#include "engine/render/material.h"

namespace sv::gltf {
namespace {

// The material extension whose "emissiveStrength" number surface_maps() multiplies into the
// emissive factor.
constexpr const char* kEmissiveStrength = "KHR_materials_emissive_strength";


// Succeeds only for an array of exactly `n` finite numbers. On failure `out` may already hold the
// leading elements, so a caller must discard it or read into a temporary.
bool read_floats(const Json& j, float* out, int n) {
  if (!j.is_array() || static_cast<int>(j.size()) != n) return false;
  for (int i = 0; i < n; ++i) {
    if (!j[static_cast<std::size_t>(i)].is_number()) return false;
    float v = j[static_cast<std::size_t>(i)].get<float>();
    // Tested after the conversion to float, because a number that is finite in the JSON, such as
    // 1e39, does not fit a float.
    if (!std::isfinite(v)) return false;
    out[i] = v;
  }
  return true;
}
// Leaves `out` as it was when the key is absent or malformed, so callers put the default in it
// first. The temporary keeps a half-read pair out: ["a" after a good 2] changes neither component.
void read_vec2(const Json& j, const char* key, Vec2& out) {
  if (auto it = j.find(key); it != j.end()) {
    Vec2 v;
    if (read_floats(*it, &v.x, 2)) out = v;
  }
}
// glTF measures texture space from the top, the engine from the bottom.
void set_transform(Material& m, std::string_view prop, Vec2 scale, Vec2 offset) {
  // With v measured from the bottom, 1 - (scale.y * (1 - v) + offset.y) is scale.y * v + (1 -
  // scale.y - offset.y). The offset therefore depends on the scale: scale.y 0.5 with offset.y 0
  // gives 0.5, the upper half of the image, and the identity gives 0.
  m.set_texture_scale(prop, scale);
  m.set_texture_offset(prop, {offset.x, 1.0f - scale.y - offset.y});
}

}  // namespace

// Only images something here draws are decoded: a material's base colour, metal-roughness,
// normal, occlusion, emissive or extras texture, or a texture no material uses (kept for
// components and dependent bundles). The WebP sources of EXT_texture_webp are not drawn.
Result<std::vector<char>> Builder::wanted_images() {
  std::vector<char> drawn(m_.textures.size(), 0), in_material(m_.textures.size(), 0);
  // Skips -1 (no texture) and indices past the end without complaint; texture() reports the latter
  // when the material is built.
  auto mark = [&](int t, std::vector<char>& v) {
    if (t >= 0 && static_cast<std::size_t>(t) < v.size()) v[static_cast<std::size_t>(t)] = 1;
  };
  for (const auto& gm : m_.materials) {
    for (int t : {gm.pbrMetallicRoughness.baseColorTexture.index, gm.normalTexture.index, gm.occlusionTexture.index,
                  gm.emissiveTexture.index, gm.pbrMetallicRoughness.metallicRoughnessTexture.index})
      mark(t, drawn);
    Json extras = to_json(gm.extras);
    if (extras.is_object())
      if (auto it = extras.find("textures"); it != extras.end() && it->is_object())
        for (const auto& [name, v] : it->items())
          if (v.is_object() && v.contains("index") && v["index"].is_number_integer()) mark(v["index"].get<int>(), drawn);
  }

  std::vector<char> wanted(m_.images.size(), 0);
  for (std::size_t i = 0; i < m_.textures.size(); ++i) {
    const auto& t = m_.textures[i];
    // Checked for each texture here, before anything is decoded, which is what lets textures()
    // index the images by `source` without a test of its own.
    if (t.source < 0 || static_cast<std::size_t>(t.source) >= m_.images.size())
      return r_.fail("texture " + std::to_string(i) + " has no image (source " + std::to_string(t.source) + ")");
    if (drawn[i] || !in_material[i]) wanted[static_cast<std::size_t>(t.source)] = 1;
  }
  return wanted;
}

// Every image by index; the ones nothing draws share one white pixel.
Result<std::vector<std::shared_ptr<Image>>> Builder::decode_images(const std::vector<char>& wanted) {
  // Keeps one slot per glTF image, in order, since textures look their image up by glTF index.
  std::vector<std::shared_ptr<Image>> images(m_.images.size());
  std::shared_ptr<Image> blank;
  for (std::size_t i = 0; i < m_.images.size(); ++i) {
    if (!wanted[i]) {
      if (!blank) {
        blank = std::make_shared<Image>(1, 1);
        std::fill(blank->pixels.begin(), blank->pixels.end(), std::uint8_t(255));
      }
      images[i] = blank;
      continue;
    }
    const auto& im = m_.images[i];
    const std::string what = "image " + std::to_string(i);
    // Starts as the failure, so an image with neither a buffer view nor bytes of its own falls
    // through both branches and reports it.
    Result<std::shared_ptr<Image>> decoded = r_.fail(what + " has no data");
    if (im.bufferView >= 0) {
      auto view = r_.buffer_view(im.bufferView, what);
      if (!view) return view.error();
      // An image's bytes come either from a buffer view or from the loader's own copy; a width
      // still at -1 marks that copy as not yet decoded to pixels, so it takes the same decoder.
      decoded = decode_image(r_, view->data, view->size, what);
    } else if (im.width == -1 && !im.image.empty()) {
      decoded = decode_image(r_, im.image.data(), im.image.size(), what);
    }
    if (!decoded) return decoded.error();
    images[i] = std::move(*decoded);
  }
  return images;
}

// Fills b_.textures with one entry per glTF texture in the same order, so a glTF texture index is
// also an index into it. It has to run before materials(), whose lookups go through texture().
Result<void> Builder::textures() {
  auto wanted = wanted_images();
  if (!wanted) return wanted.error();
  auto images = decode_images(*wanted);
  if (!images) return images.error();
  bool mirrored = false;
  for (std::size_t i = 0; i < m_.textures.size(); ++i) {
    const auto& t = m_.textures[i];
    auto tex = std::make_shared<Texture>();
    // The texture's own name wins, then its image's, then "texture" and the index.
    tex->name = !t.name.empty() ? t.name
                : !m_.images[static_cast<std::size_t>(t.source)].name.empty()
                    ? m_.images[static_cast<std::size_t>(t.source)].name
                    : "texture" + std::to_string(i);
    // Textures with the same source share one Image; wrapping is kept on the Texture, so they can
    // still differ in that.
    tex->image = (*images)[static_cast<std::size_t>(t.source)];
    // Without a sampler the Texture keeps its default wrapping.
    if (t.sampler >= 0) {
      if (static_cast<std::size_t>(t.sampler) >= m_.samplers.size())
        return r_.fail("texture " + std::to_string(i) + " names sampler " + std::to_string(t.sampler) +
                       ", which does not exist");
      const auto& sm = m_.samplers[static_cast<std::size_t>(t.sampler)];
      tex->repeat = sm.wrapS != TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
      tex->repeat_v = sm.wrapT != TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
      mirrored |= sm.wrapS == TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT || sm.wrapT == TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT;
    }
    b_.textures.push_back(std::move(tex));
  }
  // Reported once for the whole file, however many samplers ask for it.
  if (mirrored) dropped("mirrored-repeat wrapping (drawn as repeat)");
  return {};
}

// Hands out the shared Texture, not a copy, so materials naming the same index refer to the same
// object. `what` names the user of the index in the error.
Result<std::shared_ptr<Texture>> Builder::texture(int index, const std::string& what) {
  if (index < 0 || static_cast<std::size_t>(index) >= b_.textures.size())
    return r_.fail(what + " names texture " + std::to_string(index) + ", which does not exist");
  return b_.textures[static_cast<std::size_t>(index)];
}

// Keeps b_.materials and uv_plans_ in step, both indexed by glTF material: material() appends the
// plan and this loop the material. The first failure ends the build.
Result<void> Builder::materials() {
  uv_plans_.reserve(m_.materials.size());
  b_.materials.reserve(m_.materials.size());
  for (std::size_t i = 0; i < m_.materials.size(); ++i) {
    auto mat = material(i);
    if (!mat) return mat.error();
    b_.materials.push_back(std::move(*mat));
  }
  return {};
}

// Sets the glTF properties first and the extras last, so where both name the same shader property
// the value in the extras is the one that stays.
Result<std::shared_ptr<Material>> Builder::material(std::size_t index) {
  static const Json no_extras = Json::object();
  const auto& gm = m_.materials[index];
  const std::string what = "material " + std::to_string(index);
  const Json converted = to_json(gm.extras);
  // Extras may be missing or not an object; an empty object then stands in, and the lookups below
  // simply find nothing. Both choices are const objects, so this binds a reference without
  // copying.
  const Json& extras = converted.is_object() ? converted : no_extras;
  std::string shader_name = "Standard";
  if (auto it = extras.find("shader"); it != extras.end() && it->is_string() && !it->get<std::string>().empty())
    shader_name = it->get<std::string>();
  std::shared_ptr<Shader> shader = find_shader(shader_name);
  if (!shader) {
    // A placeholder of that name, so that re-binding by name finds the app's shader.
    shader = std::make_shared<Shader>(shader_name, std::vector<ShaderProperty>{});
  }
  auto mat = std::make_shared<Material>(shader, gm.name.empty() ? "material" + std::to_string(index) : gm.name);
  const auto& pbr = gm.pbrMetallicRoughness;
  if (pbr.baseColorFactor.size() == 4 && finite(pbr.baseColorFactor))
    mat->set_color(Material::main_color_property,
                   Color{float(pbr.baseColorFactor[0]), float(pbr.baseColorFactor[1]),
                         float(pbr.baseColorFactor[2]), float(pbr.baseColorFactor[3])});
  auto plan = base_colour_texture(gm, *mat, what);
  if (!plan) return plan.error();
  // Pushed for materials without a base colour texture too (a default plan), or later plans would
  // move to the wrong material index.
  uv_plans_.push_back(*plan);
  if (auto r = surface_maps(gm, *mat, what); !r) return r.error();
  // Any other mode, OPAQUE included, leaves the material's initial alpha mode.
  if (gm.alphaMode == "MASK") mat->set_alpha_mode(AlphaMode::mask);
  else if (gm.alphaMode == "BLEND") mat->set_alpha_mode(AlphaMode::blend);
  if (std::isfinite(gm.alphaCutoff)) mat->set_alpha_cutoff(static_cast<float>(gm.alphaCutoff));
  mat->set_double_sided(gm.doubleSided);
  if (auto r = extras_properties(extras, *mat, what); !r) return r.error();
  return mat;
}

// Sets the main texture with its scale and offset, and returns what the meshes must do themselves:
// which coordinate set to read and, for a rotated texture, the matrix to bake into it.
Result<Builder::UvPlan> Builder::base_colour_texture(const tinygltf::Material& gm, Material& mat,
                                                     const std::string& what) {
  UvPlan plan;
  const auto& info = gm.pbrMetallicRoughness.baseColorTexture;
  if (info.index < 0) return plan;
  auto tex = texture(info.index, what);
  if (!tex) return tex.error();
  mat.set_texture(Material::main_texture_property, *tex);
  Vec2 scale{1, 1}, offset{0, 0};
  float rotation = 0;
  plan.set = info.texCoord;
  if (auto it = info.extensions.empty() ? info.extensions.end() : info.extensions.find(kTextureTransform);
      it != info.extensions.end()) {
    Json tt = to_json(it->second);
    read_vec2(tt, "scale", scale);
    read_vec2(tt, "offset", offset);
    if (auto r = tt.find("rotation"); r != tt.end() && r->is_number() && std::isfinite(r->get<float>()))
      rotation = r->get<float>();
    // The transform's own texCoord overrides the one in the texture info, so the range check has
    // to come after it.
    if (auto c = tt.find("texCoord"); c != tt.end() && c->is_number_integer()) plan.set = c->get<int>();
  }
  if (plan.set < 0 || plan.set > 1) {
    dropped(what + ": texture coordinate set " + std::to_string(plan.set) + " (set 0 used)");
    plan.set = 0;
  }
  if (rotation != 0) {
    // The engine's materials scale and offset, but do not turn: the whole transform goes
    // into the meshes' texture coordinates instead. u' = c u + s v, v' = -s u + c v (the
    // sense of the Khronos sample model, Blender's exporter and the common viewers; the
    // extension's own sample listing has the sign the other way round).
    const float c = std::cos(rotation), s = std::sin(rotation);
    plan.bake = true;
    // glm takes columns, and the rightmost factor acts first: scale, then rotate, then offset. A
    // quarter turn with unit scale and offset (0, 1) takes (1, 0) to (0, -1) and then to (0, 0).
    // The offset is used unflipped, so the matrix is for glTF's coordinates, with v measured from
    // the top.
    plan.m = glm::mat3(1, 0, 0, 0, 1, 0, offset.x, offset.y, 1) * glm::mat3(c, -s, 0, s, c, 0, 0, 0, 1) *
             glm::mat3(scale.x, 0, 0, 0, scale.y, 0, 0, 0, 1);
    // Back to the identity, which set_transform() turns into offset 0; otherwise scale and offset
    // would apply twice, in the mesh and in the material.
    scale = {1, 1};
    offset = {0, 0};
  }
  set_transform(mat, Material::main_texture_property, scale, offset);
  return plan;
}

// The rest of the metallic-roughness model (the maps share the base colour's transform).
Result<void> Builder::surface_maps(const tinygltf::Material& gm, Material& mat, const std::string& what) {
  const auto& pbr = gm.pbrMetallicRoughness;
  // A negative, NaN or infinite factor is not set, which leaves the shader's default.
  if (pbr.metallicFactor >= 0 && std::isfinite(pbr.metallicFactor)) mat.set_float("_Metallic", float(pbr.metallicFactor));
  // The engine's property is smoothness, the complement of roughness: 0.25 becomes 0.75.
  if (pbr.roughnessFactor >= 0 && std::isfinite(pbr.roughnessFactor))
    mat.set_float("_Glossiness", 1.0f - float(pbr.roughnessFactor));
  // A negative index means the material has no such map, which is a success; an index past the end
  // is an error.
  auto map = [&](int index, const char* property) -> Result<void> {
    if (index < 0) return {};
    auto tex = texture(index, what);
    if (!tex) return tex.error();
    mat.set_texture(property, *tex);
    return {};
  };
  if (auto r = map(pbr.metallicRoughnessTexture.index, "_MetallicGlossMap"); !r) return r;
  if (auto r = map(gm.normalTexture.index, "_BumpMap"); !r) return r;
  if (gm.normalTexture.index >= 0 && std::isfinite(gm.normalTexture.scale))
    mat.set_float("_BumpScale", float(gm.normalTexture.scale));
  if (auto r = map(gm.occlusionTexture.index, "_OcclusionMap"); !r) return r;
  if (gm.occlusionTexture.index >= 0 && std::isfinite(gm.occlusionTexture.strength))
    mat.set_float("_OcclusionStrength", float(gm.occlusionTexture.strength));
  if (auto r = map(gm.emissiveTexture.index, "_EmissionMap"); !r) return r;
  if (gm.emissiveFactor.size() == 3 && finite(gm.emissiveFactor)) {
    float strength = 1;
    if (auto it = gm.extensions.find(kEmissiveStrength); it != gm.extensions.end())
      if (Json e = to_json(it->second); e.contains("emissiveStrength") && e["emissiveStrength"].is_number())
        strength = e["emissiveStrength"].get<float>();
    // The strength can push channels above 1: factor (1, 0.5, 0) at strength 4 gives (4, 2, 0).
    // Alpha is not scaled.
    const Color e{float(gm.emissiveFactor[0]) * strength, float(gm.emissiveFactor[1]) * strength,
                  float(gm.emissiveFactor[2]) * strength, 1};
    // Black emission is left unset, even when an emission map was set above.
    if (e.r > 0 || e.g > 0 || e.b > 0) mat.set_color("_EmissionColor", e);
  }
  return {};
}

// Properties our models author in the material's extras, by the shader's property names.
Result<void> Builder::extras_properties(const Json& extras, Material& mat, const std::string& what) {
  if (auto it = extras.find("vectors"); it != extras.end() && it->is_object())
    for (const auto& [name, v] : it->items()) {
      Vec4 vec{0};
      // A malformed vector is skipped, as is a float that is not a number; a malformed texture
      // entry further down fails the build instead.
      if (!read_floats(v, &vec.x, 4)) continue;
      // Our models' extras colours are display colours; materials hold linear light.
      if (name == Material::main_color_property) {
        const Color c = display_to_linear({vec.x, vec.y, vec.z, vec.w});
        vec = {c.r, c.g, c.b, c.a};
      }
      mat.set_vector(name, vec);
    }
  if (auto it = extras.find("floats"); it != extras.end() && it->is_object())
    for (const auto& [name, v] : it->items())
      if (v.is_number()) mat.set_float(name, v.get<float>());
  if (auto it = extras.find("textures"); it != extras.end() && it->is_object())
    for (const auto& [name, v] : it->items()) {
      if (!v.is_object() || !v.contains("index") || !v["index"].is_number_integer())
        return r_.fail(what + ": texture property " + name + " needs an \"index\"");
      auto tex = texture(v["index"].get<int>(), what + " property " + name);
      if (!tex) return tex.error();
      mat.set_texture(name, *tex);
      // Scale and offset sit directly in the entry, not in an extension, and rotation is not read.
      // They are written even when absent, so an entry for the main texture also replaces the
      // transform that base_colour_texture() set.
      Vec2 scale{1, 1}, offset{0, 0};
      read_vec2(v, "scale", scale);
      read_vec2(v, "offset", offset);
      set_transform(mat, name, scale, offset);
    }
  if (auto it = extras.find("renderQueue"); it != extras.end() && it->is_number_integer())
    mat.set_render_queue(it->get<int>());
  return {};
}

}  // namespace sv::gltf
