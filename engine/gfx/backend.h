// The drawing backend: OpenGL 3.3 core, surfaceless through EGL when there is no display (Mesa
// llvmpipe on machines without a GPU) or in a GLFW window. Every frame goes into the backend's
// own framebuffer, in this order:
//   1. the device camera's view: the backdrop surfaces (the simulated room), then the tracking
//      service's visualisation of detected planes and feature points (those marked visible);
//      a captured room's scan has the models' depth, so it hides what stands behind it;
//   2. the scene's visible MeshRenderers and BlendShapeRenderers (blend shapes applied), opaque
//      first (nearest first), then by render queue, transparent ones back to front, after the
//      key light's shadow map of the opaque ones; the shadow catcher over the camera picture;
//   3. the scene's shown UI canvases in sorting order, after the 3-D passes' 4x multisampled
//      picture is resolved.
// Meshes and textures are uploaded when first seen and again when their revision changes.
//
//   sv::GfxOptions options;            // headless, at the screen's size
//   auto gfx = sv::GfxBackend::create(options);
//   if (!gfx) { sv::log_error(gfx.error().message); return; }
//   (*gfx)->set_camera(&tracking.camera());
//   (*gfx)->set_room(tracking.room());
//   (*gfx)->draw(&scene);
//   sv::Image frame = *(*gfx)->read_pixels();   // rows top to bottom
//
// Or let the frame loop drive it: attach(loop) draws and presents in the loop's drawing
// phase and installs the screen capture hook (engine/platform/capture.h). Headless, nobody
// sees a frame: the loop's scene is drawn only when a capture reads it.
//
// Space: world is left-handed, Y up, +Z forward; interface rectangles are screen pixels with
// the origin at the bottom-left. The interface is laid out for sv::screen_size(); when the
// target has another size it is scaled to fit. Main thread only.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/result.h"
#include "engine/gfx/backdrop.h"
#include "engine/render/image.h"

namespace sv {

class ArCamera;
class ArTracking;
class FrameLoop;
class Scene;
struct Room;

enum class GfxMode {
  headless,   // EGL, no window
  window,     // a GLFW window; fails without a display
  automatic,  // a window when DISPLAY or WAYLAND_DISPLAY is set, else headless
};

struct GfxOptions {
  GfxMode mode = GfxMode::headless;
  // Size of the target in pixels. Both 0: the target follows sv::screen_size(), resized
  // before each draw (so a capture always has the screen's size).
  int width = 0;
  int height = 0;
  std::string title = "shadeview";  // window only
  bool vsync = true;                // window only
  // TrueType face for Text with no font of its own. Empty: DejaVu Sans.
  std::string font_path;
  // Samples per pixel of the 3-D passes (the interface is drawn after they are resolved);
  // 1 turns multisampling off. Capped at what the driver offers.
  int samples = 4;
  // Texture filtering along surfaces seen at a slant (anisotropic, in samples; 1 is none).
  // -1: 4 on a desktop GPU, none on a CPU rasteriser (there it costs about a fifth of a
  // textured product's frame) and in a browser (which does not say which it runs on).
  // Capped at what the driver offers.
  int anisotropy = -1;
};

// A camera for drawing: world -> camera space (+X right, +Y up, +Z forward) and camera space
// -> OpenGL clip space.
struct CameraView {
  Mat4 view{1};
  Mat4 projection{1};
  Vec3 position{0};

  static CameraView from_camera(const ArCamera& camera);
  // A pinhole camera at `position` turned by `rotation` (its forward is rotation * +Z).
  static CameraView perspective(Vec3 position, Quat rotation, float fov_y_degrees, float aspect,
                                float near_clip = 0.05f, float far_clip = 100.0f);
};

// The key light (later the sun) and the image-based light of the environment. Products are
// lit in linear light, then exposed, tone mapped (Khronos PBR Neutral) and written as sRGB;
// the backdrop, which stands for the camera picture, is shaded in its own display colours by
// the key light and `ambient`.
struct Lighting {
  // Where the key light travels: down and away from a camera that looks along +Z, so the
  // surfaces facing it are lit and side walls differ from each other.
  Vec3 direction = glm::normalize(Vec3(0.3f, -0.8f, 0.6f));
  Color color{1, 1, 1, 1};
  float intensity = 0.7f;  // a white matt surface facing the key light gains this much
  Color ambient{0.45f, 0.45f, 0.47f, 1};  // the backdrop's ambient light
  float environment = 1.0f;               // strength of the environment's light on products
  float exposure = 1.0f;                  // products' linear light is scaled by it before tone mapping
  bool shadows = true;                    // the key light's shadows and the contact shadows
};

// What the last draw() did, for tests and tuning.
struct FrameStats {
  int renderers = 0;         // scene renderers drawn
  int draw_calls = 0;        // all passes seen by the camera
  int shadow_draw_calls = 0; // into the key light's shadow map (0 when it was kept)
  std::size_t triangles = 0; // scene and backdrop
  int mesh_uploads = 0;      // vertex data sent this frame (meshes and deformed shapes)
  int texture_uploads = 0;
  int graphics = 0;          // interface elements drawn
};

class GfxBackend {
 public:
  static Result<std::unique_ptr<GfxBackend>> create(const GfxOptions& options = {});
  ~GfxBackend();
  GfxBackend(const GfxBackend&) = delete;
  GfxBackend& operator=(const GfxBackend&) = delete;

  bool windowed() const;
  // "EGL surfaceless: llvmpipe (LLVM 15.0.6, 256 bits), 4.5 (Core Profile) Mesa 22.3.6".
  std::string description() const;
  int width() const;
  int height() const;
  Result<void> resize(int width, int height);

  void set_clear_color(Color c);
  void set_lighting(const Lighting& lighting);
  // The camera is read at every draw (it may move between frames). It takes precedence over
  // set_view; without either, the tracking service's camera, else a camera at the origin
  // looking along +Z.
  void set_camera(const ArCamera* camera);
  void set_view(const CameraView& view);
  void set_backdrop(std::vector<BackdropSurface> surfaces);
  // set_backdrop(backdrop_from_room(room)), and the room becomes the products' environment.
  void set_room(const Room& room);
  // Products are lit by the neutral studio environment again (as at start).
  void use_studio_environment();
  // Whose planes and point clouds to visualise (not owned; null: none).
  void set_tracking(const ArTracking* tracking);

  // Draws one frame of `scene` (null: only the camera view) into the target.
  Result<void> draw(Scene* scene);
  // The last frame, target-sized, rows top to bottom.
  Result<Image> read_pixels();
  // Window: shows the last frame and swaps. Headless: nothing.
  void present();
  // Window: handles events (pointer input to sv::input(), size to sv::set_screen_size());
  // false once the window should close. Headless: true.
  bool poll_events();
  bool should_close() const;

  // Drawing phase of the loop: draw(&loop.scene()) then present(); failures are logged once.
  // Also installs the screen capture hook. detach() (or destruction) undoes both.
  void attach(FrameLoop& loop);
  void detach();

  const FrameStats& last_frame_stats() const;

 private:
  struct Impl;
  explicit GfxBackend(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace sv
