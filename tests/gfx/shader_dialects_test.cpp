// Every shader program is one text that compiles and links both as OpenGL 3.3 core (the
// desktop) and as OpenGL ES 3.00 (WebGL 2), checked by glslang without a GPU.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/gfx/shaders.h"
#include "tests/support/temp_dir.h"

namespace sv::gfx_detail {
namespace {

using sv::test::TempDir;

bool have_glslang() { return std::system("command -v glslangValidator >/dev/null 2>&1") == 0; }

// Compiles and links the two stages; the validator's messages when they fail.
std::string validate(const TempDir& dir, const std::string& name, const std::string& vertex,
                     const std::string& fragment) {
  const std::string base = (dir.path() / name).string();
  std::ofstream(base + ".vert") << vertex;
  std::ofstream(base + ".frag") << fragment;
  const std::string log = base + ".log";
  const std::string cmd = "glslangValidator -l " + base + ".vert " + base + ".frag >" + log + " 2>&1";
  if (std::system(cmd.c_str()) == 0) return {};
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.empty() ? "failed" : text;
}

TEST(ShaderDialects, EveryProgramCompilesAsDesktopGl33AndAsGlslEs300) {
  if (!have_glslang()) GTEST_SKIP() << "glslangValidator missing (Debian's glslang-tools)";
  TempDir dir("sv-glsl");
  ASSERT_GE(shader_sources().size(), 6u);
  for (const ShaderSource& s : shader_sources())
    for (GlslDialect d : {GlslDialect::desktop_330, GlslDialect::es_300}) {
      const std::string name = std::string(s.name) + (d == GlslDialect::es_300 ? "_es" : "_gl");
      EXPECT_EQ(validate(dir, name, with_dialect(s.vertex, d), with_dialect(s.fragment, d)), "") << name;
    }
}

// The scene program is built per material in one of its variants (which maps it reads,
// cut-out, unlit): each of them, in both dialects.
TEST(ShaderDialects, EverySceneVariantCompilesInBothDialects) {
  if (!have_glslang()) GTEST_SKIP() << "glslangValidator missing (Debian's glslang-tools)";
  TempDir dir("sv-glsl");
  for (int features = 0; features <= scene::all_features; ++features) {
    const ShaderSource s = scene_source(features);
    for (GlslDialect d : {GlslDialect::desktop_330, GlslDialect::es_300}) {
      const std::string name = "scene" + std::to_string(features) + (d == GlslDialect::es_300 ? "_es" : "_gl");
      EXPECT_EQ(validate(dir, name, with_dialect(s.vertex, d), with_dialect(s.fragment, d)), "") << name;
    }
  }
}

// The check has teeth: what only the desktop accepts (an integer where a float is wanted,
// no precision for a shadow sampler) fails as ES and passes as desktop GL.
TEST(ShaderDialects, DesktopOnlyTextFailsAsEs) {
  if (!have_glslang()) GTEST_SKIP() << "glslangValidator missing (Debian's glslang-tools)";
  TempDir dir("sv-glsl");
  const std::string vertex = "void main() { gl_Position = vec4(0.0); }\n";
  const std::string fragment = "out vec4 o;\nvoid main() { float x = 1; o = vec4(x); }\n";
  EXPECT_EQ(validate(dir, "gl", "#version 330 core\n" + vertex, "#version 330 core\n" + fragment), "");
  EXPECT_NE(validate(dir, "es", with_dialect(vertex, GlslDialect::es_300), with_dialect(fragment, GlslDialect::es_300)),
            "");
  const std::string unqualified = "uniform sampler2DShadow s;\nout vec4 o;\nvoid main() { o = vec4(texture(s, vec3(0.5))); }\n";
  EXPECT_NE(validate(dir, "es_shadow", "#version 300 es\n" + vertex,
                     "#version 300 es\nprecision highp float;\n" + unqualified),
            "");
}

}  // namespace
}  // namespace sv::gfx_detail
