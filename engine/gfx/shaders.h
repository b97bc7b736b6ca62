// Private to engine/gfx: the text of every shader program, written once for both dialects it
// must compile in: OpenGL 3.3 core on the desktop and OpenGL ES 3.00 (WebGL 2) in a browser.
// A body has no #version line; with_dialect() puts the dialect's first lines before it.
#pragma once
#include <string>
#include <vector>

namespace sv::gfx_detail {

enum class GlslDialect { desktop_330, es_300 };

struct ShaderSource {
  const char* name;  // "scene", "backdrop", ...
  std::string vertex, fragment;
};

// What a scene program is built with: a material's maps are read only by a variant built for
// them, since a CPU rasteriser runs both sides of a branch and pays for every fetch in it.
namespace scene {
constexpr int base_map = 1, metallic_roughness_map = 2, normal_map = 4, occlusion_map = 8, emissive_map = 16,
              all_maps = 31,
              // Only masked materials get a variant that may discard: a CPU rasteriser tests
              // the depth of such a shader's pixels after shading them, so hidden parts cost
              // in full.
              alpha_mask = 32,
              unlit = 64,  // base colour and emission as they are
              all_features = 127;
}  // namespace scene
ShaderSource scene_source(int features);

// The fixed programs the backend builds, in their dialect-free form (the scene's with every
// feature on).
const std::vector<ShaderSource>& shader_sources();
const ShaderSource& shader_source(const char* name);

// `body` preceded by the dialect's version line and the precisions ES needs.
std::string with_dialect(const std::string& body, GlslDialect dialect);

}  // namespace sv::gfx_detail
