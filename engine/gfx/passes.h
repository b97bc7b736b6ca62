// Private to engine/gfx: the passes of a frame, in drawing order.
#pragma once
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/gfx/backend.h"
#include "engine/gfx/device.h"
#include "engine/gfx/environment.h"
#include "engine/gfx/font.h"
#include "engine/ui/fwd.h"

namespace sv {
class ArTracking;
class Material;
class Scene;
}  // namespace sv

namespace sv::gfx_detail {

// The image-based light on the GPU: the prefiltered specular cube, the split-sum table and
// the irradiance terms.
struct ImageLight {
  GLuint cube = 0, brdf = 0;
  int lods = 0;  // the cube's last level
  std::array<Vec3, 9> sh{};
};
// Makes the table (once) and sends an environment's cube and terms.
void upload_image_light(Device& dev, const PrefilteredEnvironment& env, ImageLight& out);
void release_image_light(Device& dev, ImageLight& light);


// The key light's depth, fitted each frame to what casts a shadow.
struct ShadowMap {
  static constexpr int kSize = 1024;
  GLuint texture = 0, fbo = 0;
  Mat4 world_to_map{1};     // world -> [0, 1]^3 of the map
  float texel_world = 0;    // metres one texel covers
  bool valid = false;       // something casts this frame
  Bounds casters;           // around everything that casts, world space
  Vec3 direction{0, -1, 0}; // where the key light travels
  std::size_t drawn_key = 0;  // what the map holds, to skip redrawing an unchanged one
};
void release_shadow_map(Device& dev, ShadowMap& map);

struct FrameContext {
  Device& dev;
  int width = 0, height = 0;  // target pixels
  CameraView camera;
  Lighting lighting;
  FrameStats& stats;
  const ImageLight* light = nullptr;
  const ShadowMap* shadow = nullptr;
};

// A part near a plane where it meets it: the catcher darkens the plane within `reach` of
// the part's box.
struct ContactBox {
  Vec3 min{0}, max{0};
  float reach = 0.05f;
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
// With the products' shadows on it (`boxes`: where parts meet its surfaces): the surfaces
// that occlude models, or the ones that do not. Given `shadow_rect` (shadow_scissor()), the
// shadows are looked up only there: on a CPU rasteriser every covered sample pays for them.
void draw_backdrop(const FrameContext& f, const BackdropGpu& backdrop, const std::vector<ContactBox>& boxes,
                   bool occluders, const std::optional<std::array<int, 4>>& shadow_rect = std::nullopt);
// A point and the normal of each flat surface of the backdrop; none when a surface is a
// scanned mesh (a shadow on it has no plane to be bounded by).
std::optional<std::vector<std::pair<Vec3, Vec3>>> backdrop_planes(const std::vector<BackdropSurface>& surfaces);
bool has_occluders(const BackdropGpu& backdrop);

// Positions only, rebuilt every frame: the tracking visualisation.
struct FlatBuffers {
  GLuint vao = 0, vbo = 0;
};
void draw_tracking(const FrameContext& f, const ArTracking& tracking, FlatBuffers& buffers);

// The scene's renderers as draws, in drawing order: render queue, then opaque ones nearest
// first (parts drawn as one kept together), then blended ones far to near.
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
  Bounds bounds;       // the renderer's, in world space
  bool casts = false;  // into the key light's shadow map (lit, and opaque somewhere)
  // A cut-out casts where its base colour's alpha reaches this; negative: all of it casts.
  float cast_cutoff = -1;
};
std::vector<DrawItem> collect_scene_renderers(const FrameContext& f, Scene& scene);
// How many draws lead the list before the first blended one.
std::size_t opaque_prefix(const std::vector<DrawItem>& items);
void draw_scene_items(const FrameContext& f, std::span<const DrawItem> items);

// The shadow map's uniforms of a program that reads it (unit::shadow), or "no shadows".
void set_shadow_uniforms(const FrameContext& f, GLint light_view_proj, GLint offset, GLint shadows);
// The same and the contact shadows, for a program that darkens the camera picture.
void set_picture_shadow(const FrameContext& f, const PictureShadowUniforms& u, const std::vector<ContactBox>& boxes);
// The casters of `items` into the map from the light's side (kept when nothing changed).
void draw_shadow_map(const FrameContext& f, std::span<const DrawItem> items, ShadowMap& map);
// Where the catcher lies: the detected planes (or, with no tracking, the backdrop's own
// surfaces), as world triangles with their normals.
struct CatcherGeometry {
  std::vector<Vec3> positions, normals;
  std::vector<std::pair<Vec3, Vec3>> planes;  // a point and the normal of each
};
CatcherGeometry catcher_geometry(const ArTracking* tracking, const std::vector<BackdropSurface>& backdrop);
// The part of the target (x, y, width, height) where the key light's shadow and the contact
// shadows can darken a point of `planes` (each a point and its normal): the casters' box and
// its projection along the light onto each plane, and the contact boxes. Null: anywhere.
std::optional<std::array<int, 4>> shadow_scissor(const FrameContext& f, const std::vector<std::pair<Vec3, Vec3>>& planes,
                                                 const std::vector<ContactBox>& boxes);
// The parts (among the casters) that meet one of the planes.
std::vector<ContactBox> contact_boxes(std::span<const DrawItem> items, const CatcherGeometry& planes);
void draw_catcher(const FrameContext& f, const CatcherGeometry& geometry, const std::vector<ContactBox>& boxes,
                  FlatBuffers& buffers);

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
  // The pass's GL state, once a frame, before its first quad.
  void begin(const FrameContext& f);
  void bare_widget(const ui::Selectable& widget, Vec2 k, const std::optional<Scissor>& scissor);
  void bare_slider(const ui::Slider& slider, Vec2 lo, Vec2 hi, float alpha, const Color& border, const Color& face);
  // `k` scales the screen's pixels to the target's.
  void graphic(ui::Graphic& g, Vec2 k, const std::optional<Scissor>& scissor);
  void image(const ui::Image& image, const Color& color, Vec2 k, const std::optional<Scissor>& scissor);
  void text(const ui::Text& text, const ui::RectTransform& rt, const Color& color, Vec2 k,
            const std::optional<Scissor>& scissor);

  Device& dev_;
  TextRenderer& text_;
  std::vector<GlyphQuad> glyphs_;  // the text being laid out, kept to reuse its room
  GLuint vao_ = 0, vbo_ = 0;
  std::vector<Vertex> vertices_;
  GLuint texture_ = 0;
  bool alpha_only_ = false;
  std::optional<Scissor> scissor_;
  const FrameContext* frame_ = nullptr;
};

}  // namespace sv::gfx_detail
