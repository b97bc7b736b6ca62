// Shaders by name and materials: a shader plus named colour, vector, float and texture
// properties. Nothing here draws; the backend reads the values.
//
//   auto m = std::make_shared<sv::Material>(sv::find_shader("Standard"), "Frame");
//   m->set_color("_Color", {1, 0, 0, 1});
//   m->set_main_texture_scale({2, 1});
//
// A property reads as set on the material, else as its shader's default, else as zero.
// Colours and vectors share one namespace (a colour is a vector), as do texture scale and
// offset with their texture.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/field.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/result.h"
#include "engine/render/image.h"

namespace sv {

namespace render_queue {
constexpr int background = 1000;
constexpr int geometry = 2000;
constexpr int alpha_test = 2450;
constexpr int transparent = 3000;
constexpr int overlay = 4000;
}  // namespace render_queue

enum class AlphaMode { opaque, mask, blend };

enum class ShaderPropertyType { color, vector, number, texture };

struct ShaderProperty {
  std::string name;
  ShaderPropertyType type = ShaderPropertyType::number;
  Vec4 default_value{0};  // colours / vectors; x holds a number's default
};

class Shader : public Resource {
 public:
  Shader() = default;
  Shader(std::string shader_name, std::vector<ShaderProperty> props, int queue = render_queue::geometry,
         AlphaMode alpha = AlphaMode::opaque);

  std::vector<ShaderProperty> properties;
  int render_queue = render_queue::geometry;
  AlphaMode alpha_mode = AlphaMode::opaque;

  const ShaderProperty* find_property(std::string_view property) const;
};

// The shader registry. Built in: "Standard", "Unlit/Texture", "Unlit/Color",
// "Transparent", "UI/Default". Null for an unknown name.
std::shared_ptr<Shader> find_shader(std::string_view name);
// Adds a shader, or replaces the one of the same name (materials keep the old object).
void register_shader(std::shared_ptr<Shader> shader);

struct TextureProperty {
  std::shared_ptr<Texture> texture;
  Vec2 scale{1, 1};
  Vec2 offset{0, 0};
};

class Material : public Resource {
 public:
  // A "Standard" material.
  Material();
  // A null shader falls back to "Standard".
  explicit Material(std::shared_ptr<Shader> shader, std::string material_name = {});
  // A copy with every property and the shader, under a new name.
  std::shared_ptr<Material> clone(std::string new_name) const;
  // Each instantiated model paints its own copy (same name, same properties).
  std::shared_ptr<Resource> copy_for_instance() const override { return clone(name); }

  const std::shared_ptr<Shader>& shader() const { return shader_; }
  // Property values stay; only the defaults behind them change.
  void set_shader(std::shared_ptr<Shader> shader);

  // Set on this material or declared by its shader.
  bool has_property(std::string_view property) const;

  void set_color(std::string_view property, Color c);
  Color get_color(std::string_view property) const;
  void set_vector(std::string_view property, Vec4 v);
  Vec4 get_vector(std::string_view property) const;
  void set_float(std::string_view property, float v);
  float get_float(std::string_view property) const;
  // A null texture clears the property's picture (the property stays).
  void set_texture(std::string_view property, std::shared_ptr<Texture> texture);
  std::shared_ptr<Texture> get_texture(std::string_view property) const;
  void set_texture_scale(std::string_view property, Vec2 scale);
  Vec2 get_texture_scale(std::string_view property) const;
  void set_texture_offset(std::string_view property, Vec2 offset);
  Vec2 get_texture_offset(std::string_view property) const;

  // "_Color" and "_MainTex".
  static constexpr const char* main_color_property = "_Color";
  static constexpr const char* main_texture_property = "_MainTex";
  Color color() const { return get_color(main_color_property); }
  void set_color(Color c) { set_color(main_color_property, c); }
  std::shared_ptr<Texture> main_texture() const { return get_texture(main_texture_property); }
  void set_main_texture(std::shared_ptr<Texture> t) { set_texture(main_texture_property, std::move(t)); }
  Vec2 main_texture_scale() const { return get_texture_scale(main_texture_property); }
  void set_main_texture_scale(Vec2 s) { set_texture_scale(main_texture_property, s); }
  Vec2 main_texture_offset() const { return get_texture_offset(main_texture_property); }
  void set_main_texture_offset(Vec2 o) { set_texture_offset(main_texture_property, o); }

  // The shader's unless overridden; set_render_queue(-1) returns to the shader's.
  int render_queue() const;
  void set_render_queue(int queue);
  AlphaMode alpha_mode() const { return alpha_mode_ ? *alpha_mode_ : (shader_ ? shader_->alpha_mode : AlphaMode::opaque); }
  void set_alpha_mode(AlphaMode mode);
  float alpha_cutoff() const { return alpha_cutoff_; }
  void set_alpha_cutoff(float cutoff);
  bool double_sided() const { return double_sided_; }
  void set_double_sided(bool on);

  // What was set on this material, for the backend and for files.
  const std::map<std::string, Vec4, std::less<>>& vectors() const { return vectors_; }
  const std::map<std::string, float, std::less<>>& floats() const { return floats_; }
  const std::map<std::string, TextureProperty, std::less<>>& textures() const { return textures_; }

  std::uint64_t revision() const { return revision_; }

 private:
  TextureProperty& texture_slot(std::string_view property);
  void changed() { ++revision_; }

  std::shared_ptr<Shader> shader_;
  std::map<std::string, Vec4, std::less<>> vectors_;
  std::map<std::string, float, std::less<>> floats_;
  std::map<std::string, TextureProperty, std::less<>> textures_;
  int render_queue_ = -1;
  std::optional<AlphaMode> alpha_mode_;
  float alpha_cutoff_ = 0.5f;
  bool double_sided_ = false;
  std::uint64_t revision_ = 0;
};

// A display (sRGB-encoded) colour in the linear light materials hold; alpha stays. Display
// colours (a RAL swatch, our models' authored colours) go through it once, where they enter.
Color display_to_linear(Color c);

// The material new primitives get: "Default-Material", Standard, white. Shared.
std::shared_ptr<Material> default_material();

// Material files:
//   {"name": "Frame", "shader": "Standard", "renderQueue": 2000, "alphaMode": "blend",
//    "alphaCutoff": 0.5, "doubleSided": false,
//    "colors": {"_Color": [1, 0, 0, 1]}, "vectors": {...}, "floats": {"_Glossiness": 0.2},
//    "textures": {"_MainTex": {"texture": "Fabric", "scale": [2, 1], "offset": [0, 0]}}}
// An unknown shader name gets a placeholder shader of that name (no properties, opaque), so
// a later lookup by name can re-bind it; a missing one means "Standard". Texture names are
// looked up through `find_texture`: an unknown name is refused, and without a lookup any
// texture name is refused.
using TextureLookup = std::function<std::shared_ptr<Texture>(std::string_view name)>;
Result<std::shared_ptr<Material>> material_from_json(const Json& j, const TextureLookup& find_texture = {});
Json material_to_json(const Material& m);

template <>
struct ResourceKind<Material> {
  static constexpr const char* name = "material";
};
template <>
struct ResourceKind<Shader> {
  static constexpr const char* name = "shader";
};

}  // namespace sv
