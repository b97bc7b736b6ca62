#include "engine/gfx/shaders.h"

#include <cstring>

namespace sv::gfx_detail {
namespace {

// Both vertex shaders of the scene's meshes take the model and normal matrices per instance,
// so that parts with the same mesh and material (a blind's slats) are one draw however many
// there are; a material's "_SideOffsetX" moves the mesh's sides outward by that much.
const char* kInstancedVertex = R"(
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in mat4 a_model;          // 3 to 6
layout(location = 7) in mat3 a_normal_matrix;  // 7 to 9
uniform mat4 u_view_proj;
uniform float u_side_offset_x;
vec4 world_position() {
  vec3 p = a_position;
  p.x += sign(p.x) * u_side_offset_x;
  return a_model * vec4(p, 1.0);
}
)";

// World to the shadow map's [0, 1] cube; the point is first moved along its normal by about
// a texel, so a lit surface does not shadow itself.
const char* kShadowCoord = R"(
uniform mat4 u_light_view_proj;
uniform float u_shadow_offset;
vec3 shadow_coord(vec3 world, vec3 normal) {
  float len = length(normal);
  vec3 n = len > 1e-6 ? normal / len : vec3(0.0);
  return (u_light_view_proj * vec4(world + n * u_shadow_offset, 1.0)).xyz;
}
)";

// The key light's visibility: one filtered lookup (the hardware's own 2 x 2 comparison, an
// edge a texel soft; four of them cost a CPU rasteriser a third of a frame). Outside the
// map, or in front of it, nothing casts.
const char* kShadowLookup = R"(
uniform highp sampler2DShadow u_shadow_map;
uniform int u_shadows;
float key_visibility(vec3 c) {
  if (u_shadows == 0 || c.x < 0.0 || c.x > 1.0 || c.y < 0.0 || c.y > 1.0 || c.z < 0.0) return 1.0;
  c.z = min(c.z, 1.0);
  return texture(u_shadow_map, c);
}
)";

const char* kSceneVertex = R"(
uniform vec4 u_uv_st;
out vec3 v_world;
out vec3 v_normal;
out vec2 v_uv;
out vec3 v_shadow;
void main() {
  vec4 w = world_position();
  v_world = w.xyz;
  v_normal = a_normal_matrix * a_normal;
  v_uv = a_uv * u_uv_st.xy + u_uv_st.zw;
  v_shadow = shadow_coord(w.xyz, v_normal);
  gl_Position = u_view_proj * w;
}
)";

// glTF's metallic-roughness model (its appendix B) in linear light: the key light through
// the GGX distribution, height-correlated Smith visibility and Schlick's Fresnel; the
// environment as spherical-harmonic irradiance plus a prefiltered specular cube read through
// the split-sum table. Then exposure, the Khronos PBR Neutral tone mapper and sRGB.
// Images are stored top row first, uvs have v = 0 at the bottom: hence 1 - v.
const char* kSceneFragment = R"(
in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;
in vec3 v_shadow;
uniform sampler2D u_base_tex;       // sRGB, read as linear by the sampler
uniform sampler2D u_mr_tex;         // roughness in G, metallic in B
uniform sampler2D u_normal_tex;
uniform sampler2D u_occlusion_tex;  // R
uniform sampler2D u_emissive_tex;   // sRGB, read as linear by the sampler
uniform samplerCube u_env;          // prefiltered: roughness r at level r * u_env_lods
uniform sampler2D u_brdf_lut;       // (n.v, roughness) -> scale and bias of F0
uniform vec4 u_color;               // linear
uniform float u_metallic;
uniform float u_roughness;
uniform float u_normal_scale;
uniform float u_occlusion_strength;
uniform vec3 u_emission;            // linear
uniform float u_cutoff;
uniform int u_opaque;
uniform vec3 u_camera;
uniform vec3 u_light_dir;           // towards the light
uniform vec3 u_light_color;         // irradiance of the key light, times pi
uniform vec3 u_sh[9];               // irradiance / pi, basis constants folded in
uniform vec3 u_env_scale;
uniform float u_env_lods;
uniform float u_exposure;
out vec4 o_color;

const float PI = 3.14159265;

vec3 to_srgb(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
vec3 pbr_neutral(vec3 color) {
  const float start = 0.8 - 0.04;
  const float desaturation = 0.15;
  float x = min(color.r, min(color.g, color.b));
  float offset = x < 0.08 ? x - 6.25 * x * x : 0.04;
  color -= offset;
  float peak = max(color.r, max(color.g, color.b));
  if (peak < start) return color;
  const float d = 1.0 - start;
  float new_peak = 1.0 - d * d / (peak + d - start);
  color *= new_peak / peak;
  float g = 1.0 - 1.0 / (desaturation * (peak - new_peak) + 1.0);
  return mix(color, vec3(new_peak), g);
}
vec3 irradiance(vec3 n) {
  vec3 e = u_sh[0] + u_sh[1] * n.y + u_sh[2] * n.z + u_sh[3] * n.x + u_sh[4] * (n.x * n.y) +
           u_sh[5] * (n.y * n.z) + u_sh[6] * (3.0 * n.z * n.z - 1.0) + u_sh[7] * (n.x * n.z) +
           u_sh[8] * (n.x * n.x - n.y * n.y);
  return max(e, vec3(0.0));
}
// The normal map in a frame made from the screen derivatives of position and uv: meshes
// carry no tangents. The map's green points up the picture, against growing rows.
vec3 mapped_normal(vec3 n, vec2 st) {
  vec3 t = texture(u_normal_tex, st).xyz * 2.0 - 1.0;
  t.xy *= u_normal_scale;
  vec3 dp1 = dFdx(v_world), dp2 = dFdy(v_world);
  vec2 duv1 = dFdx(st), duv2 = dFdy(st);
  vec3 dp2perp = cross(dp2, n), dp1perp = cross(n, dp1);
  vec3 tu = dp2perp * duv1.x + dp1perp * duv2.x;
  vec3 tv = dp2perp * duv1.y + dp1perp * duv2.y;
  float m = max(dot(tu, tu), dot(tv, tv));
  if (m < 1e-20) return n;
  float s = inversesqrt(m);
  return normalize(tu * (s * t.x) - tv * (s * t.y) + n * t.z);
}
void main() {
  vec2 st = vec2(v_uv.x, 1.0 - v_uv.y);
  vec4 base = u_color;
#ifdef BASE_MAP
  base *= texture(u_base_tex, st);
#endif
#ifdef ALPHA_MASK
  if (base.a < u_cutoff) discard;
#endif
  if (u_opaque == 1) base.a = 1.0;
  vec3 emission = u_emission;
#ifdef EMISSIVE_MAP
  emission *= texture(u_emissive_tex, st).rgb;
#endif
#ifdef UNLIT
  o_color = vec4(to_srgb(base.rgb + emission), base.a);
#else
  float len = length(v_normal);
  vec3 n = len > 1e-6 ? v_normal / len : vec3(0.0, 1.0, 0.0);
  if (!gl_FrontFacing) n = -n;
#ifdef NORMAL_MAP
  n = mapped_normal(n, st);
#endif
  float metallic = u_metallic;
  float rough = u_roughness;
#ifdef METALLIC_ROUGHNESS_MAP
  vec4 mr = texture(u_mr_tex, st);
  rough *= mr.g;
  metallic *= mr.b;
#endif
  metallic = clamp(metallic, 0.0, 1.0);
  rough = clamp(rough, 0.03, 1.0);
  float a = rough * rough;
  float a2 = a * a;
  vec3 f0 = mix(vec3(0.04), base.rgb, metallic);
  vec3 c_diff = base.rgb * (1.0 - metallic);
  vec3 v = normalize(u_camera - v_world);
  float nv = max(dot(n, v), 1e-4);

  vec3 color = vec3(0.0);
  float nl = dot(n, u_light_dir);
  if (nl > 0.0) {
    vec3 h = normalize(u_light_dir + v);
    float nh = max(dot(n, h), 0.0);
    float vh = max(dot(v, h), 0.0);
    float fw = 1.0 - vh;
    float fw2 = fw * fw;
    vec3 f = f0 + (1.0 - f0) * (fw2 * fw2 * fw);
    float dd = nh * nh * (a2 - 1.0) + 1.0;
    float d = a2 / (PI * dd * dd);
    float vis = 0.5 / (nl * sqrt(nv * nv * (1.0 - a2) + a2) + nv * sqrt(nl * nl * (1.0 - a2) + a2));
    vec3 brdf = (1.0 - f) * c_diff / PI + f * (d * vis);
    color = brdf * u_light_color * (nl * key_visibility(v_shadow));
  }
  vec2 ab = texture(u_brdf_lut, vec2(nv, rough)).rg;
  vec3 r = reflect(-v, n);
  vec3 specular = textureLod(u_env, r, rough * u_env_lods).rgb * (f0 * ab.x + ab.y);
  float ao = 1.0;
#ifdef OCCLUSION_MAP
  ao = 1.0 + u_occlusion_strength * (texture(u_occlusion_tex, st).r - 1.0);
#endif
  color += (c_diff * irradiance(n) + specular) * (ao * u_env_scale);
  color += emission;
  o_color = vec4(to_srgb(pbr_neutral(color * u_exposure)), base.a);
#endif
}
)";

// The shadow map: depth only, from the key light.
const char* kDepthVertex = R"(
void main() { gl_Position = u_view_proj * world_position(); }
)";
const char* kDepthFragment = R"(
void main() {}
)";
// A cut-out's depth: it casts only where its base colour's alpha (the factor times the
// texture, through the texture's transform) reaches the cut-off, as it is drawn. Its own
// program, so that solid casters keep a shader that never discards.
const char* kCutoutDepthVertex = R"(
uniform vec4 u_uv_st;
out vec2 v_uv;
void main() {
  v_uv = a_uv * u_uv_st.xy + u_uv_st.zw;
  gl_Position = u_view_proj * world_position();
}
)";
const char* kCutoutDepthFragment = R"(
in vec2 v_uv;
uniform sampler2D u_base_tex;
uniform float u_alpha;
uniform float u_cutoff;
void main() {
  if (u_alpha * texture(u_base_tex, vec2(v_uv.x, 1.0 - v_uv.y)).a < u_cutoff) discard;
}
)";

// The backdrop stands for the camera picture: its display colours are shaded in display
// space as a photograph of the room would be, light per vertex (on a CPU rasteriser every
// interpolant costs time per triangle), uv and the front and back light packed together.
// Being the picture, it takes the products' shadows itself, as the catcher would lay them
// over a real camera's picture (one pass instead of two).
const char* kBackdropVertex = R"(
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
uniform mat4 u_mvp;
uniform vec4 u_uv_st;
uniform vec3 u_light_dir;
out vec4 v_uv_light;
out vec3 v_world;
out vec3 v_shadow;
void main() {
  gl_Position = u_mvp * vec4(a_position, 1.0);
  float len = length(a_normal);
  vec3 n = len > 1e-6 ? a_normal / len : vec3(0.0, 1.0, 0.0);
  float d = dot(n, u_light_dir);
  v_uv_light = vec4(a_uv * u_uv_st.xy + u_uv_st.zw, max(d, 0.0), max(-d, 0.0));
  v_world = a_position;
  v_shadow = shadow_coord(a_position, n);
}
)";
const char* kBackdropFragment = R"(
in vec4 v_uv_light;
in vec3 v_world;
in vec3 v_shadow;
uniform sampler2D u_tex;
uniform vec4 u_color;
uniform vec3 u_light_color;
uniform vec3 u_ambient;
out vec4 o_color;
void main() {
  vec4 c = u_color * texture(u_tex, vec2(v_uv_light.x, 1.0 - v_uv_light.y));
  float facing = gl_FrontFacing ? v_uv_light.z : v_uv_light.w;
  c.rgb *= u_ambient + u_light_color * facing;
  c.rgb *= 1.0 - picture_shadow(v_world, v_shadow, facing);
  o_color = vec4(c.rgb, 1.0);
}
)";

// The shadow catcher: laid over the camera picture on every detected plane, it darkens the
// picture where the key light is blocked and where a product's part meets the plane.
const char* kCatcherVertex = R"(
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
uniform mat4 u_view_proj;
uniform vec3 u_light_dir;
out vec3 v_world;
out vec3 v_shadow;
out float v_facing;
void main() {
  v_world = a_position;
  v_shadow = shadow_coord(a_position, a_normal);
  v_facing = dot(a_normal, u_light_dir);
  gl_Position = u_view_proj * vec4(a_position, 1.0);
}
)";
const char* kCatcherFragment = R"(
in vec3 v_world;
in vec3 v_shadow;
in float v_facing;
out vec4 o_color;
void main() { o_color = vec4(0.0, 0.0, 0.0, picture_shadow(v_world, v_shadow, v_facing)); }
)";

// How much the camera picture darkens at a point of a plane: the key light's shadow (none
// on a plane turned from the light, which is dark in the picture already) and the contact
// shadows of the parts that meet a plane.
const char* kPictureShadow = R"(
uniform float u_shadow_strength;
uniform float u_contact_strength;
uniform int u_boxes;
uniform vec3 u_box_min[8];
uniform vec3 u_box_max[8];
uniform float u_box_reach[8];
float picture_shadow(vec3 world, vec3 coord, float facing) {
  float key = 0.0;
  if (u_shadows != 0) key = u_shadow_strength * (1.0 - key_visibility(coord)) * clamp(facing * 4.0, 0.0, 1.0);
  float contact = 0.0;
  for (int i = 0; i < 8; ++i) {
    if (i >= u_boxes) break;
    vec3 q = max(max(u_box_min[i] - world, world - u_box_max[i]), vec3(0.0));
    float c = 1.0 - smoothstep(0.0, u_box_reach[i], length(q));
    contact = max(contact, c * c);
  }
  return 1.0 - (1.0 - key) * (1.0 - u_contact_strength * contact);
}
)";

const char* kFlatVertex = R"(
layout(location = 0) in vec3 a_position;
uniform mat4 u_view_proj;
uniform float u_point_size;
void main() {
  gl_Position = u_view_proj * vec4(a_position, 1.0);
  gl_PointSize = u_point_size;
}
)";
const char* kFlatFragment = R"(
uniform vec4 u_color;
out vec4 o_color;
void main() { o_color = u_color; }
)";

const char* kUiVertex = R"(
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
uniform vec2 u_target;
out vec2 v_uv;
out vec4 v_color;
void main() {
  gl_Position = vec4(a_position / u_target * 2.0 - 1.0, 0.0, 1.0);
  v_uv = a_uv;
  v_color = a_color;
}
)";
const char* kUiFragment = R"(
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D u_tex;
uniform int u_alpha_only;
out vec4 o_color;
void main() {
  vec4 t = texture(u_tex, v_uv);
  if (u_alpha_only == 1) t = vec4(1.0, 1.0, 1.0, t.r);
  o_color = t * v_color;
}
)";

}  // namespace

const std::vector<ShaderSource>& shader_sources() {
  static const std::vector<ShaderSource> all = {
      // Every map and the cut-out: the variant with the most in it.
      scene_source(scene::all_maps | scene::alpha_mask),
      {"shadow", std::string(kInstancedVertex) + kDepthVertex, kDepthFragment},
      {"shadow_cutout", std::string(kInstancedVertex) + kCutoutDepthVertex, kCutoutDepthFragment},
      {"backdrop", std::string(kShadowCoord) + kBackdropVertex,
       std::string(kShadowLookup) + kPictureShadow + kBackdropFragment},
      {"catcher", std::string(kShadowCoord) + kCatcherVertex,
       std::string(kShadowLookup) + kPictureShadow + kCatcherFragment},
      {"flat", kFlatVertex, kFlatFragment},
      {"interface", kUiVertex, kUiFragment},
  };
  return all;
}

ShaderSource scene_source(int features) {
  static const char* const defines[] = {"BASE_MAP",     "METALLIC_ROUGHNESS_MAP", "NORMAL_MAP", "OCCLUSION_MAP",
                                        "EMISSIVE_MAP", "ALPHA_MASK",             "UNLIT"};
  std::string head;
  for (int i = 0; i < 7; ++i)
    if (features & (1 << i)) head += std::string("#define ") + defines[i] + "\n";
  return {"scene", std::string(kInstancedVertex) + kShadowCoord + kSceneVertex,
          head + kShadowLookup + kSceneFragment};
}

const ShaderSource& shader_source(const char* name) {
  for (const ShaderSource& s : shader_sources())
    if (std::strcmp(s.name, name) == 0) return s;
  return shader_sources().front();
}

std::string with_dialect(const std::string& body, GlslDialect dialect) {
  // ES has no default precision for floats in fragment shaders nor for shadow samplers; the
  // desktop profile takes the same statements and ignores them.
  const char* head = dialect == GlslDialect::es_300 ? "#version 300 es\n" : "#version 330 core\n";
  return std::string(head) +
         "precision highp float;\nprecision highp int;\nprecision highp sampler2DShadow;\n"
         "precision mediump samplerCube;\n" +
         body;
}

}  // namespace sv::gfx_detail
