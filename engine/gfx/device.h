// Private to engine/gfx: what the passes share — the GL function table, the programs,
// a white texture for "no texture", and the caches of uploaded meshes and textures.
#pragma once
#include <algorithm>
#include <functional>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/result.h"
#include "engine/gfx/backend.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/shaders.h"

namespace sv {
class BlendShapeRenderer;
class Mesh;
class Texture;
}  // namespace sv

namespace sv::gfx_detail {

// The scene's meshes: glTF metallic-roughness, image-based light, the key light's shadow.
struct SceneProgram {
  GLuint id = 0;
  GLint view_proj = -1, side_offset_x = -1, uv_st = -1, light_view_proj = -1, shadow_offset = -1, shadows = -1,
        color = -1, metallic = -1, roughness = -1, normal_scale = -1, occlusion_strength = -1,
        emission = -1, cutoff = -1, opaque = -1, camera = -1, light_dir = -1, light_color = -1,
        sh = -1, env_scale = -1, env_lods = -1, exposure = -1;
};
// Depth from the key light, for its shadow map; the cut-out form also reads the base colour's
// alpha (unit::base) and its transform.
struct DepthProgram {
  GLuint id = 0;
  GLint view_proj = -1, side_offset_x = -1, uv_st = -1, alpha = -1, cutoff = -1;
};
// How a program darkens the camera picture: the key light's shadow and the contact shadows.
struct PictureShadowUniforms {
  GLint light_view_proj = -1, shadow_offset = -1, shadows = -1, shadow_strength = -1, contact_strength = -1,
        boxes = -1, box_min = -1, box_max = -1, box_reach = -1;
};
// The camera picture of the simulated room, with the products' shadows on it.
struct BackdropProgram {
  GLuint id = 0;
  GLint mvp = -1, uv_st = -1, light_dir = -1, color = -1, light_color = -1, ambient = -1;
  PictureShadowUniforms shadow;
};
// Shadows laid over a real camera's picture on the detected planes.
struct CatcherProgram {
  GLuint id = 0;
  GLint view_proj = -1, light_dir = -1;
  PictureShadowUniforms shadow;
};
// Texture units of the scene and catcher programs.
namespace unit {
constexpr int base = 0, metallic_roughness = 1, normal = 2, occlusion = 3, emissive = 4, environment = 5,
              brdf = 6, shadow = 7;
}
// One colour: lines, points, the plane visualisation.
struct FlatProgram {
  GLuint id = 0;
  GLint view_proj = -1, color = -1, point_size = -1;
};
// Interface quads in target pixels.
struct UiProgram {
  GLuint id = 0;
  GLint target = -1, tex = -1, alpha_only = -1;
};

// Vertex data on the GPU. Attributes: 0 position, 1 normal, 2 uv.
struct GpuMesh {
  GLuint vao = 0, positions = 0, normals = 0, uvs = 0, indices = 0;
  struct Range {
    std::uint32_t first = 0, count = 0;  // in indices
  };
  std::vector<Range> submeshes;
  // Coarser forms of each submesh (meshoptimizer's simplifier), finest first: `error` is how
  // far, in the mesh's own units, the coarse surface may lie from the full one. A draw takes
  // the coarsest whose error stays under half a pixel where the mesh is seen.
  struct Lod {
    Range range;
    float error = 0;
  };
  std::vector<std::vector<Lod>> lods;
  std::size_t vertex_count = 0;
};

class Device {
 public:
  explicit Device(const gl::Functions& gl) : gl(gl) {}
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  Result<void> init();

  // The uploaded form of a mesh (re-sent when its revision changes); null for none.
  const GpuMesh* mesh(const std::shared_ptr<Mesh>& mesh);
  // A blend-shape renderer's deformed mesh (re-sent when the deformation changes).
  const GpuMesh* deformed(const BlendShapeRenderer& renderer);
  // The GL texture of a texture resource; the white texture for none or an unusable one.
  // `srgb`: its texels are display colours the sampler turns to linear light (base colour
  // and emissive maps); a picture used both ways is uploaded once for each.
  GLuint texture(const std::shared_ptr<Texture>& texture, bool srgb = false);
  GLuint white_texture() const { return white_; }

  // Drops what was not used for a while, or whose resource is gone. Frames that are not
  // drawn (headless, not read back) end here too, so what goes away is let go on time.
  void end_frame();

  // Fresh buffers and a VAO for vertex data made on the spot (backdrop): upload with
  // upload_static, free with release.
  void upload_static(GpuMesh& m, const std::vector<Vec3>& positions, const std::vector<Vec3>& normals,
                     const std::vector<Vec2>& uvs, const std::vector<std::uint32_t>& indices);
  void release(GpuMesh& m);
  // Counts every vertex upload: what was drawn from a buffer may have changed when it moved.
  std::uint64_t upload_serial() const { return uploads_; }

  const gl::Functions& gl;
  // The scene program built with `features` (scene::...), made on first use.
  Result<const SceneProgram*> scene_program(int features);
  DepthProgram depth_program, cutout_depth_program;
  // The backdrop's has no alpha cut-out: a shader that may discard is depth-tested only
  // after it ran on a CPU rasteriser, and the backdrop's pixels behind a model are rejected
  // before they are shaded only without one.
  BackdropProgram backdrop_program;
  CatcherProgram catcher_program;
  // Per-instance model and normal matrices of the scene's draws, rebuilt every pass.
  GLuint instance_buffer = 0;
  FlatProgram flat_program;
  UiProgram ui_program;
  FrameStats* stats = nullptr;  // counters of the frame being drawn
  int max_texture_size = 0;
  int anisotropy = 1;  // of the textures it uploads (1: none)

 private:
  struct MeshEntry {
    std::weak_ptr<Mesh> owner;
    std::uint64_t revision = 0;
    std::uint64_t last_used = 0;
    GpuMesh gpu;
  };
  // A mesh at its weights (trailing zero weights left out).
  struct ShapeKey {
    const Mesh* mesh = nullptr;
    std::uint64_t revision = 0;
    std::vector<float> weights;
    bool operator==(const ShapeKey&) const = default;
    // Spelled out: the browser build's standard library has no <=> for vectors.
    bool operator<(const ShapeKey& o) const {
      if (mesh != o.mesh) return std::less<const Mesh*>()(mesh, o.mesh);
      if (revision != o.revision) return revision < o.revision;
      return std::lexicographical_compare(weights.begin(), weights.end(), o.weights.begin(), o.weights.end());
    }
  };
  struct DeformEntry {
    ShapeKey shape;  // what it holds
    std::weak_ptr<Mesh> mesh;
    std::uint64_t mesh_revision = 0;
    std::uint64_t deform_revision = 0;
    std::uint64_t last_used = 0;
    GpuMesh gpu;
  };
  struct TextureEntry {
    std::weak_ptr<Texture> owner;
    const Image* image = nullptr;
    std::uint64_t revision = 0;
    bool repeat = true, repeat_v = true;
    std::uint64_t last_used = 0;
    GLuint id = 0;
  };

  void ensure_buffers(GpuMesh& m);
  // Appends each submesh's coarser forms to `all` (the index buffer to be sent).
  void add_lods(GpuMesh& m, const std::vector<Vec3>& positions, std::vector<std::uint32_t>& all);
  void send(GpuMesh& m, const std::vector<Vec3>& positions, const std::vector<Vec3>& normals, bool lods,
            const std::vector<Vec2>& uvs, const Mesh& topology, bool with_topology);

  std::unordered_map<int, SceneProgram> scene_programs_;
  std::unordered_map<const Mesh*, MeshEntry> meshes_;
  std::unordered_map<std::uint64_t, DeformEntry> deformed_;  // by renderer instance id
  std::map<ShapeKey, std::uint64_t> shapes_;                 // the renderer whose upload holds it
  std::unordered_map<const Texture*, TextureEntry> textures_, srgb_textures_;
  GLuint white_ = 0;
  std::uint64_t frame_ = 1;
  std::uint64_t uploads_ = 0;
};

// Compiles and links one of shader_sources() in the desktop dialect; the error names it
// and carries the driver's log.
Result<GLuint> build_program(const gl::Functions& gl, const char* name);
Result<GLuint> build_program(const gl::Functions& gl, const ShaderSource& source);

}  // namespace sv::gfx_detail
