/*
 * Checks how a material resolves its values: what was set on it comes first, then the default its
 * shader declares, then zero. Shaders come from a process-wide registry keyed by exact name, and
 * materials hold on to the shader object they were given. The file tests convert materials from
 * and to JSON, with textures resolved by name through a lookup the caller passes in.
 */
#include "engine/render/material.h"
#include "engine/core/field_json.h"

#include <gtest/gtest.h>

namespace sv {
namespace {

TEST(Shaders, BuiltInsAreFoundByNameAndUnknownNamesAreNot) {
  struct Case {
    const char* name;
    int queue;
    AlphaMode alpha;
  };
  const Case cases[] = {
      {"Standard", render_queue::geometry, AlphaMode::opaque},
      {"Unlit/Texture", render_queue::geometry, AlphaMode::opaque},
      {"Unlit/Color", render_queue::geometry, AlphaMode::opaque},
      {"Transparent", render_queue::transparent, AlphaMode::blend},
      {"UI/Default", render_queue::transparent, AlphaMode::blend},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = find_shader(c.name);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->name, c.name);
    EXPECT_EQ(s->render_queue, c.queue);
    EXPECT_EQ(s->alpha_mode, c.alpha);
    EXPECT_EQ(find_shader(c.name), s);  // one object per name
  }
  // Names match case-sensitively, and a miss gives null, not a fallback shader.
  EXPECT_EQ(find_shader("standard"), nullptr);
  EXPECT_EQ(find_shader(""), nullptr);
}

TEST(Shaders, RegisteringANameReplacesItsShader) {
  // The property's default is 0.25 in the first component, which is the one a number property
  // reads.
  auto first = std::make_shared<Shader>("Test/Side Offset", std::vector<ShaderProperty>{{"_SideOffsetX", ShaderPropertyType::number, {0.25f, 0, 0, 0}}});
  register_shader(first);
  EXPECT_EQ(find_shader("Test/Side Offset"), first);
  auto second = std::make_shared<Shader>("Test/Side Offset", std::vector<ShaderProperty>{});
  register_shader(second);
  EXPECT_EQ(find_shader("Test/Side Offset"), second);

  // The registry now holds the second shader, but this material was given the first object
  // directly, so it still sees the property and its default of 0.25.
  Material m(first, "Side");
  EXPECT_TRUE(m.has_property("_SideOffsetX"));
  EXPECT_FLOAT_EQ(m.get_float("_SideOffsetX"), 0.25f);
  m.set_shader(second);  // re-bound by name: the new shader declares nothing
  EXPECT_FALSE(m.has_property("_SideOffsetX"));
}

TEST(Materials, PropertiesReadSetValueThenShaderDefaultThenZero) {
  Material m;  // Standard
  EXPECT_EQ(m.shader(), find_shader("Standard"));
  EXPECT_TRUE(m.has_property("_Color"));
  EXPECT_EQ(m.color(), (Color{1, 1, 1, 1}));
  EXPECT_FLOAT_EQ(m.get_float("_Glossiness"), 0.5f);
  // Standard does not declare this property, so reading it falls through to zero, alpha included.
  EXPECT_FALSE(m.has_property("_Tint"));
  EXPECT_EQ(m.get_color("_Tint"), (Color{0, 0, 0, 0}));

  // Setting a value is enough to make the property exist on this material, even though its shader
  // does not declare it.
  m.set_color("_Tint", {0.5f, 0.25f, 0, 0.75f});
  EXPECT_TRUE(m.has_property("_Tint"));
  EXPECT_EQ(m.get_color("_Tint"), (Color{0.5f, 0.25f, 0, 0.75f}));
  EXPECT_EQ(m.get_vector("_Tint"), Vec4(0.5f, 0.25f, 0, 0.75f));  // colours are vectors
  m.set_float("_Glossiness", 0.1f);
  EXPECT_FLOAT_EQ(m.get_float("_Glossiness"), 0.1f);
}

TEST(Materials, TexturesKeepScaleAndOffsetAndCanBeCleared) {
  auto tex = std::make_shared<Texture>();
  tex->name = "Stripes";
  Material m;
  EXPECT_EQ(m.main_texture(), nullptr);
  EXPECT_EQ(m.main_texture_scale(), Vec2(1, 1));
  m.set_main_texture(tex);
  m.set_main_texture_scale({2.5f, 4});
  m.set_main_texture_offset({0.5f, 0});
  EXPECT_EQ(m.get_texture("_MainTex"), tex);
  EXPECT_EQ(m.get_texture_scale("_MainTex"), Vec2(2.5f, 4));

  const auto rev = m.revision();
  // Clearing must still raise the revision, so that a change to "no texture" can be noticed. Scale
  // and offset belong to the slot, not to the picture, and the scale of (2.5, 4) survives.
  m.set_texture("_MainTex", nullptr);  // a missing picture clears the property
  EXPECT_GT(m.revision(), rev);
  EXPECT_EQ(m.main_texture(), nullptr);
  EXPECT_TRUE(m.has_property("_MainTex"));
  EXPECT_EQ(m.main_texture_scale(), Vec2(2.5f, 4));
}

TEST(Materials, CloneIsIndependent) {
  Material m(find_shader("Transparent"), "Glass");
  m.set_color({1, 0, 0, 0.5f});
  // This overrides the queue the shader supplies, and the override is carried into the clone.
  m.set_render_queue(3100);
  auto c = m.clone("Glass 2");
  EXPECT_EQ(c->name, "Glass 2");
  EXPECT_EQ(c->shader(), m.shader());
  EXPECT_EQ(c->render_queue(), 3100);
  c->set_color({0, 1, 0, 1});
  EXPECT_EQ(m.color(), (Color{1, 0, 0, 0.5f}));
  // A negative queue drops the override, so the shader's own transparent queue shows through
  // again.
  m.set_render_queue(-1);
  EXPECT_EQ(m.render_queue(), render_queue::transparent);
  EXPECT_EQ(m.alpha_mode(), AlphaMode::blend);
}

TEST(MaterialFiles, RoundTripThroughJson) {
  auto tex = std::make_shared<Texture>();
  tex->name = "Canvas";
  auto lookup = [&](std::string_view n) { return n == "Canvas" ? tex : nullptr; };
  Json j = Json::parse(R"({"name": "Awning", "shader": "Standard", "alphaMode": "mask", "alphaCutoff": 0.3,
    "doubleSided": true, "colors": {"_Color": [1, 0.5, 0, 1]}, "floats": {"_Metallic": 0.8},
    "textures": {"_MainTex": {"texture": "Canvas", "scale": [3, 1]}}})");
  auto m = material_from_json(j, lookup);
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ((*m)->name, "Awning");
  EXPECT_EQ((*m)->color(), (Color{1, 0.5f, 0, 1}));
  EXPECT_FLOAT_EQ((*m)->get_float("_Metallic"), 0.8f);
  EXPECT_EQ((*m)->main_texture(), tex);
  EXPECT_EQ((*m)->main_texture_scale(), Vec2(3, 1));
  // The file's mask mode overrides the opaque mode that Standard has by default.
  EXPECT_EQ((*m)->alpha_mode(), AlphaMode::mask);
  EXPECT_TRUE((*m)->double_sided());

  auto again = material_from_json(material_to_json(**m), lookup);
  ASSERT_TRUE(again) << again.error().message;
  // The two JSON forms are compared, not the materials, so a field dropped by either the writer or
  // the reader on the second pass shows up as a difference.
  EXPECT_EQ(material_to_json(**again), material_to_json(**m));
}

TEST(MaterialFiles, BadInputIsRefusedWithWhereAndWhat) {
  struct Case {
    const char* json;
    ErrorKind kind;
    const char* says;
  };
  const Case cases[] = {
      {R"([1])", ErrorKind::parse, "expected an object"},
      {R"({"name": "M", "colors": {"_Color": [1, 0]}})", ErrorKind::parse, "colors._Color"},
      {R"({"name": "M", "floats": {"_F": "x"}})", ErrorKind::parse, "floats._F"},
      {R"({"name": "M", "alphaMode": "half"})", ErrorKind::parse, "alphaMode"},
      {R"({"name": "M", "textures": {"_MainTex": "Missing"}})", ErrorKind::not_found, "\"Missing\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // No lookup is passed, so the texture named in the last case cannot be resolved and gives
    // not_found, where malformed values give parse errors. For nested values the message carries
    // the path, such as colors._Color.
    auto m = material_from_json(Json::parse(c.json));
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().kind, c.kind);
    EXPECT_NE(m.error().message.find(c.says), std::string::npos) << m.error().message;
  }
}

TEST(MaterialFiles, UnknownShaderKeepsItsNameForLaterRebinding) {
  auto m = material_from_json(Json::parse(R"({"name": "Side", "shader": "Custom/Sides"})"));
  ASSERT_TRUE(m);
  ASSERT_TRUE((*m)->shader());
  EXPECT_EQ((*m)->shader()->name, "Custom/Sides");
  // Loading gives the material a shader object with the requested name but does not register it,
  // so a lookup by that name still finds nothing.
  EXPECT_EQ(find_shader("Custom/Sides"), nullptr);
}

}  // namespace
}  // namespace sv
