// The drawing backend: OpenGL 3.3 core, surfaceless through EGL when there is no display (Mesa
// llvmpipe on machines without a GPU) or in a GLFW window. Every frame goes into the backend's
// own framebuffer, in this order:
//   1. the device camera's view: the backdrop surfaces (the simulated room), then the tracking
//      service's visualisation of detected planes and feature points (those marked visible);
//      a captured room's scan has the models' depth, so it hides what stands behind it;
//   2. the scene's visible MeshRenderers and BlendShapeRenderers (blend shapes applied), opaque
//      first, then by render queue, transparent ones back to front;
//   3. the scene's shown UI canvases in sorting order.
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
// phase and installs the screen capture hook (engine/platform/capture.h).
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

// One directional light plus ambient, for every lit material and the backdrop.
struct Lighting {
  // Where the light travels: down and away from a camera that looks along +Z, so the surfaces
  // facing it are lit and side walls differ from each other.
  Vec3 direction = glm::normalize(Vec3(0.3f, -0.8f, 0.6f));
  Color color{1, 1, 1, 1};
  float intensity = 0.7f;
  Color ambient{0.45f, 0.45f, 0.47f, 1};
};

// What the last draw() did, for tests and tuning.
struct FrameStats {
  int renderers = 0;         // scene renderers drawn
  int draw_calls = 0;        // all passes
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
  void set_room(const Room& room);  // set_backdrop(backdrop_from_room(room))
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
