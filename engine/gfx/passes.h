// Private to engine/gfx: the passes of a frame, in drawing order.
#pragma once
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/gfx/backend.h"
#include "engine/gfx/device.h"
#include "engine/gfx/font.h"

namespace sv {
class ArTracking;
class Material;
class Scene;
}  // namespace sv

namespace sv::gfx_detail {

struct FrameContext {
  Device& dev;
  int width = 0, height = 0;  // target pixels
  CameraView camera;
  Lighting lighting;
  FrameStats& stats;
};

// The backdrop surfaces as one vertex buffer, a range (and look) per surface.
struct BackdropGpu {
  struct Part {
    std::uint32_t first = 0, count = 0;
    Color color;
    std::shared_ptr<Texture> texture;
    bool occludes = false;
  };
  GpuMesh mesh;
  std::vector<Part> parts;
};
void build_backdrop(Device& dev, const std::vector<BackdropSurface>& surfaces, BackdropGpu& out);
// The surfaces that occlude models or the ones that do not.
void draw_backdrop(const FrameContext& f, const BackdropGpu& backdrop, bool occluders);
bool has_occluders(const BackdropGpu& backdrop);

// Positions only, rebuilt every frame: the tracking visualisation.
struct FlatBuffers {
  GLuint vao = 0, vbo = 0;
};
void draw_tracking(const FrameContext& f, const ArTracking& tracking, FlatBuffers& buffers);

// The scene's renderers as draws, in drawing order: render queue, then opaque ones as they
// come, then blended ones far to near.
struct DrawItem {
  const GpuMesh* mesh = nullptr;
  GpuMesh::Range range;
  Mat4 model{1};
  glm::mat3 normal_matrix{1};
  bool mirrored = false;
  std::shared_ptr<Material> material;
  int queue = 0;
  bool blend = false;
  float distance = 0;
  std::size_t order = 0;
};
std::vector<DrawItem> collect_scene_renderers(const FrameContext& f, Scene& scene);
// How many draws lead the list before the first blended one.
std::size_t opaque_prefix(const std::vector<DrawItem>& items);
void draw_scene_items(const FrameContext& f, std::span<const DrawItem> items);

class UiPass {
 public:
  UiPass(Device& dev, TextRenderer& text);
  ~UiPass();
  UiPass(const UiPass&) = delete;
  UiPass& operator=(const UiPass&) = delete;
  void draw(const FrameContext& f, Scene& scene);

  struct Vertex {
    float x, y, u, v, r, g, b, a;
  };
  struct Scissor {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Scissor&) const = default;
  };

 private:
  void quad(Vec2 lo, Vec2 hi, Vec2 uv_top_left, Vec2 uv_bottom_right, const Color& c);
  void use(GLuint texture, bool alpha_only, const std::optional<Scissor>& scissor);
  void flush();

  Device& dev_;
  TextRenderer& text_;
  GLuint vao_ = 0, vbo_ = 0;
  std::vector<Vertex> vertices_;
  GLuint texture_ = 0;
  bool alpha_only_ = false;
  std::optional<Scissor> scissor_;
  const FrameContext* frame_ = nullptr;
};

}  // namespace sv::gfx_detail
