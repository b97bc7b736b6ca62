#include "engine/gfx/backend.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/ar/camera.h"
#include "engine/ar/room.h"
#include "engine/ar/tracking.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/gfx/context.h"
#include "engine/gfx/passes.h"
#include "engine/platform/capture.h"
#include "engine/render/light.h"
#include "engine/platform/screen.h"
#include "engine/time/frame_loop.h"

namespace sv {

using gfx_detail::GlContext;

CameraView CameraView::from_camera(const ArCamera& camera) {
  return {camera.view_matrix(), camera.projection_matrix(), camera.position()};
}

CameraView CameraView::perspective(Vec3 position, Quat rotation, float fov_y_degrees, float aspect, float near_clip,
                                   float far_clip) {
  CameraView v;
  v.view = glm::inverse(glm::translate(Mat4(1), position) * glm::mat4_cast(glm::normalize(rotation)));
  v.projection = glm::perspectiveLH_NO(glm::radians(std::clamp(fov_y_degrees, 1.0f, 179.0f)),
                                       std::max(aspect, 1e-4f), std::max(near_clip, 1e-4f),
                                       std::max(far_clip, near_clip * 1.001f));
  v.position = position;
  return v;
}

struct GfxBackend::Impl {
  GfxOptions options;
  std::unique_ptr<GlContext> context;
  std::unique_ptr<gfx_detail::Device> device;
  std::unique_ptr<gfx_detail::TextRenderer> text;
  std::unique_ptr<gfx_detail::UiPass> ui;
  // The 3-D passes draw into the multisampled target (ms_*), which is then resolved into the
  // single-sampled one (fbo, color) that the interface is drawn on and pictures are read from.
  GLuint fbo = 0, color = 0, depth = 0;
  GLuint ms_fbo = 0, ms_color = 0, ms_depth = 0;
  int samples = 1;
  int width = 0, height = 0;
  std::string description;

  Color clear{0.12f, 0.12f, 0.14f, 1};
  Lighting lighting;
  const ArCamera* camera = nullptr;
  std::optional<CameraView> view;
  const ArTracking* tracking = nullptr;
  std::vector<BackdropSurface> backdrop;
  bool backdrop_dirty = false;
  gfx_detail::BackdropGpu backdrop_gpu;
  gfx_detail::FlatBuffers flat;
  gfx_detail::FlatBuffers catcher;
  gfx_detail::ImageLight image_light;
  gfx_detail::ShadowMap shadow_map;
  FrameStats stats;
  bool drawn = false;

  FrameLoop* loop = nullptr;
  // Headless on a loop: the scene of the last frame, drawn only when its picture is read.
  Scene* pending = nullptr;
  bool capture_hook = false;
  bool draw_failure_logged = false;

  const gl::Functions& gl() const { return context->gl; }

  ~Impl() {
    if (!context || !context->make_current()) return;
    ui.reset();
    text.reset();
    if (device) {
      device->release(backdrop_gpu.mesh);
      for (gfx_detail::FlatBuffers* b : {&flat, &catcher})
        if (b->vao) {
          gl().DeleteBuffers(1, &b->vbo);
          gl().DeleteVertexArrays(1, &b->vao);
        }
      gfx_detail::release_image_light(*device, image_light);
      gfx_detail::release_shadow_map(*device, shadow_map);
    }
    release_target();
    device.reset();
  }

  void release_target() {
    for (GLuint* f : {&fbo, &ms_fbo})
      if (*f) gl().DeleteFramebuffers(1, f);
    for (GLuint* r : {&color, &depth, &ms_color, &ms_depth})
      if (*r) gl().DeleteRenderbuffers(1, r);
    fbo = color = depth = ms_fbo = ms_color = ms_depth = 0;
  }

  // A framebuffer of one colour and (optionally) one depth renderbuffer.
  Result<void> make_framebuffer(GLuint& f, GLuint& c, GLuint* d, int w, int h, int n) {
    const auto& g = gl();
    g.GenFramebuffers(1, &f);
    g.GenRenderbuffers(1, &c);
    g.BindRenderbuffer(GL_RENDERBUFFER, c);
    if (n > 1) g.RenderbufferStorageMultisample(GL_RENDERBUFFER, n, GL_RGBA8, w, h);
    else g.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    g.BindFramebuffer(GL_FRAMEBUFFER, f);
    g.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, c);
    if (d) {
      g.GenRenderbuffers(1, d);
      g.BindRenderbuffer(GL_RENDERBUFFER, *d);
      if (n > 1) g.RenderbufferStorageMultisample(GL_RENDERBUFFER, n, GL_DEPTH24_STENCIL8, w, h);
      else g.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
      g.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, *d);
    }
    const GLenum status = g.CheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      char buf[112];
      std::snprintf(buf, sizeof buf, "gfx: framebuffer %dx%d (%d samples) incomplete (0x%04x)", w, h, n, status);
      return make_error(ErrorKind::invalid, buf);
    }
    return {};
  }

  Result<void> make_target(int w, int h) {
    if (w < 1 || h < 1) return make_error(ErrorKind::invalid, "gfx: target size " + std::to_string(w) + "x" + std::to_string(h) + " is empty");
    GLint max_size = 0;
    gl().GetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &max_size);
    if (w > max_size || h > max_size)
      return make_error(ErrorKind::invalid, "gfx: target size " + std::to_string(w) + "x" + std::to_string(h) +
                                                " exceeds the driver's limit of " + std::to_string(max_size));
    release_target();
    // Without multisampling the 3-D passes draw straight into the single-sampled target.
    auto r = samples > 1 ? make_framebuffer(ms_fbo, ms_color, &ms_depth, w, h, samples) : Result<void>{};
    if (r) r = make_framebuffer(fbo, color, samples > 1 ? nullptr : &depth, w, h, 1);
    if (!r) {
      release_target();
      return r;
    }
    width = w;
    height = h;
    drawn = false;
    return {};
  }

  CameraView current_view() const {
    if (camera) return CameraView::from_camera(*camera);
    if (view) return *view;
    if (tracking) return CameraView::from_camera(tracking->camera());
    return CameraView::perspective(Vec3(0), Quat(1, 0, 0, 0), 60.0f,
                                   static_cast<float>(width) / static_cast<float>(std::max(height, 1)));
  }

  Result<void> draw(Scene* scene) {
    if (auto r = begin_frame(); !r) return r;
    const GLuint scene_fbo = samples > 1 ? ms_fbo : fbo;
    clear_target(scene_fbo);
    const Lighting light = frame_lighting(scene);
    gfx_detail::FrameContext f{*device, width, height, current_view(), light, stats, &image_light, &shadow_map};
    std::vector<gfx_detail::DrawItem> items;
    if (scene) items = gfx_detail::collect_scene_renderers(f, *scene);
    draw_world(f, items, scene_fbo);
    const auto& g = gl();
    if (samples > 1) {
      g.BindFramebuffer(GL_READ_FRAMEBUFFER, ms_fbo);
      g.BindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
      g.BlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      g.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    }
    if (scene) ui->draw(f, *scene);
    return end_frame();
  }

  // The context current, the target the screen's size, the frame's counters reset.
  Result<void> begin_frame() {
    if (!context->make_current()) return make_error(ErrorKind::invalid, "gfx: the OpenGL context could not be made current");
    if (options.width == 0 && options.height == 0 && (screen_width() != width || screen_height() != height))
      if (auto r = make_target(screen_width(), screen_height()); !r) return r;
    const auto& g = gl();
    while (g.GetError() != GL_NO_ERROR) {
    }
    stats = FrameStats{};
    device->stats = &stats;
    if (backdrop_dirty) {
      gfx_detail::build_backdrop(*device, backdrop, backdrop_gpu);
      backdrop_dirty = false;
    }
    return {};
  }

  void clear_target(GLuint scene_fbo) {
    const auto& g = gl();
    g.BindFramebuffer(GL_FRAMEBUFFER, scene_fbo);
    g.Viewport(0, 0, width, height);
    g.Disable(GL_SCISSOR_TEST);
    g.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g.DepthMask(GL_TRUE);
    g.ClearColor(clear.r, clear.g, clear.b, clear.a);
    g.ClearDepth(1.0);
    // The stencil is cleared with the depth although nothing reads it: depth alone in a
    // depth-stencil buffer is a masked write of every sample on a CPU rasteriser (a seventh
    // of the frame's work with 4 samples), both together one plain fill.
    g.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }

  // A key light in the scene (the sun) sets where the light and its shadows go.
  Lighting frame_lighting(Scene* scene) const {
    Lighting light = lighting;
    if (const DirectionalLight* key = scene ? find_key_light(*scene) : nullptr)
      if (glm::dot(key->direction, key->direction) > 1e-12f) light.direction = glm::normalize(key->direction);
    return light;
  }

  // The camera picture has no depth of its own for the models: they always draw over it.
  // It keeps its depth among its own surfaces and the tracking visualisation, in the far
  // half of the depth range, while the models have the near half. So the opaque models go
  // first and the camera picture's pixels behind them fail the depth test before they are
  // shaded (a CPU rasteriser shades each pixel a model covers once instead of twice);
  // blended ones, which must compose over it, come after.
  void draw_world(const gfx_detail::FrameContext& f, const std::vector<gfx_detail::DrawItem>& items, GLuint scene_fbo) {
    const auto& g = gl();
    const std::size_t opaque = gfx_detail::opaque_prefix(items);
    const std::span<const gfx_detail::DrawItem> all(items);
    // Meshes are sent while the items are collected, so the shadow map knows what changed.
    // Blended items cast too, where they are mostly opaque.
    gfx_detail::draw_shadow_map(f, all, shadow_map);
    g.BindFramebuffer(GL_FRAMEBUFFER, scene_fbo);
    g.DepthRange(0.0, 0.5);
    gfx_detail::draw_scene_items(f, all.first(opaque));
    // The simulated room's picture takes the shadows itself; a real camera's picture (no
    // backdrop) gets them from the catcher over the detected planes.
    const bool picture_shadows = f.lighting.shadows && !items.empty();
    const bool own_picture = !backdrop_gpu.parts.empty();
    const gfx_detail::CatcherGeometry planes =
        picture_shadows ? gfx_detail::catcher_geometry(own_picture ? nullptr : tracking, backdrop)
                        : gfx_detail::CatcherGeometry{};
    const std::vector<gfx_detail::ContactBox> boxes =
        picture_shadows ? gfx_detail::contact_boxes(all, planes) : std::vector<gfx_detail::ContactBox>{};
    // A scan that occludes shares the models' depth range; the tracking visualisation then
    // goes there too, or the scan would hide the points and planes lying on it.
    const bool occluders = gfx_detail::has_occluders(backdrop_gpu);
    if (occluders) gfx_detail::draw_backdrop(f, backdrop_gpu, boxes, true);
    g.DepthRange(0.5, 1.0);
    std::optional<std::array<int, 4>> shadow_rect;
    if (picture_shadows && own_picture)
      if (const auto flat = gfx_detail::backdrop_planes(backdrop)) shadow_rect = gfx_detail::shadow_scissor(f, *flat, boxes);
    gfx_detail::draw_backdrop(f, backdrop_gpu, boxes, false, shadow_rect);
    if (picture_shadows && !own_picture) gfx_detail::draw_catcher(f, planes, boxes, catcher);
    if (occluders) g.DepthRange(0.0, 0.5);
    if (tracking) gfx_detail::draw_tracking(f, *tracking, flat);
    g.DepthRange(0.0, 0.5);
    gfx_detail::draw_scene_items(f, all.subspan(opaque));
    g.DepthRange(0.0, 1.0);
  }

  Result<void> end_frame() {
    const auto& g = gl();
    g.UseProgram(0);
    device->end_frame();
    device->stats = nullptr;
    drawn = true;
    pending = nullptr;
    // Nothing else hands the commands to the driver when there is no window to swap: Mesa
    // keeps every unflushed frame's commands (and their buffers) until something does.
    if (!context->windowed()) g.Flush();
    if (GLenum e = g.GetError(); e != GL_NO_ERROR) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "gfx: OpenGL error 0x%04x while drawing", e);
      return make_error(ErrorKind::invalid, buf);
    }
    return {};
  }

  Result<Image> read_pixels() {
    if (!context->make_current()) return make_error(ErrorKind::invalid, "gfx: the OpenGL context could not be made current");
    if (!drawn) return make_error(ErrorKind::not_found, "gfx: nothing has been drawn yet");
    const auto& g = gl();
    Image img(width, height);
    g.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    g.PixelStorei(GL_PACK_ALIGNMENT, 4);
    g.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, img.pixels.data());
    // OpenGL's rows start at the bottom; images start at the top.
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> tmp(row);
    for (int y = 0; y < height / 2; ++y) {
      std::uint8_t* a = img.pixels.data() + static_cast<std::size_t>(y) * row;
      std::uint8_t* b = img.pixels.data() + static_cast<std::size_t>(height - 1 - y) * row;
      std::memcpy(tmp.data(), a, row);
      std::memcpy(a, b, row);
      std::memcpy(b, tmp.data(), row);
    }
    if (GLenum e = g.GetError(); e != GL_NO_ERROR) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "gfx: OpenGL error 0x%04x while reading pixels", e);
      return make_error(ErrorKind::invalid, buf);
    }
    return img;
  }

  void present() {
    if (!context->windowed() || !drawn || !context->make_current()) return;
    const auto& g = gl();
    int fw = 0, fh = 0;
    context->framebuffer_size(fw, fh);
    if (fw <= 0 || fh <= 0) return;
    g.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    g.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    g.Viewport(0, 0, fw, fh);
    g.Disable(GL_SCISSOR_TEST);
    g.BlitFramebuffer(0, 0, width, height, 0, 0, fw, fh, GL_COLOR_BUFFER_BIT,
                      fw == width && fh == height ? GL_NEAREST : GL_LINEAR);
    context->swap_buffers();
  }
};

GfxBackend::GfxBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GfxBackend::~GfxBackend() { detach(); }

Result<std::unique_ptr<GfxBackend>> GfxBackend::create(const GfxOptions& options) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  if ((options.width == 0) != (options.height == 0) || options.width < 0 || options.height < 0)
    return make_error(ErrorKind::invalid, "gfx: target size " + std::to_string(options.width) + "x" +
                                              std::to_string(options.height) + " (give both sides, or neither)");
  const int w = options.width ? options.width : screen_width();
  const int h = options.height ? options.height : screen_height();

  GfxMode mode = options.mode;
  if (mode == GfxMode::automatic) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    mode = (x11 && *x11) || (wayland && *wayland) ? GfxMode::window : GfxMode::headless;
  }
  Result<std::unique_ptr<GlContext>> context = make_error(ErrorKind::not_found, "gfx: no context");
  if (mode == GfxMode::window) {
    context = GlContext::create_window(w, h, options.title, options.vsync);
    if (!context && options.mode == GfxMode::automatic) {
      log_info(context.error().message + "; drawing headless");
      context = GlContext::create_headless();
    }
  } else {
    context = GlContext::create_headless();
  }
  if (!context) return context.error();
  impl->context = std::move(*context);

  const auto& g = impl->context->gl;
  auto str = [&](GLenum e) {
    const GLubyte* s = g.GetString(e);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
  };
  impl->description = std::string(impl->context->kind()) + ": " + str(GL_RENDERER) + ", " + str(GL_VERSION);
  GLint major = 0, minor = 0;
  g.GetIntegerv(GL_MAJOR_VERSION, &major);
  g.GetIntegerv(GL_MINOR_VERSION, &minor);
  const bool es = impl->context->es();
  if (major * 10 + minor < (es ? 30 : 33))
    return make_error(ErrorKind::not_found, std::string("gfx: ") + (es ? "OpenGL ES 3.0" : "OpenGL 3.3") +
                                                " is needed, the context has " + impl->description);

  impl->device = std::make_unique<gfx_detail::Device>(g);
  if (auto r = impl->device->init(); !r) return r.error();
  impl->text = std::make_unique<gfx_detail::TextRenderer>(g, options.font_path);
  impl->ui = std::make_unique<gfx_detail::UiPass>(*impl->device, *impl->text);
  gfx_detail::upload_image_light(*impl->device, gfx_detail::prefilter_environment(gfx_detail::studio_environment),
                                 impl->image_light);
  g.Enable(GL_TEXTURE_CUBE_MAP_SEAMLESS);  // filtered rough reflections cross face edges
  {
    // Without the extension the query is refused: its error is taken off the queue.
    GLint most = 0;
    g.GetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &most);
    for (int i = 0; i < 4 && g.GetError() != GL_NO_ERROR; ++i) most = 0;
    // A browser names no renderer (WebGL reports its own name), so the page cannot tell a
    // phone's GPU from a CPU rasteriser: it filters as the desktop's CPU rasteriser does.
    const std::string renderer = str(GL_RENDERER);
    const bool cpu = es || renderer.find("llvmpipe") != std::string::npos ||
                     renderer.find("softpipe") != std::string::npos || renderer.find("SwiftShader") != std::string::npos;
    const int wanted = options.anisotropy >= 0 ? options.anisotropy : (cpu ? 1 : 4);
    impl->device->anisotropy = std::clamp(wanted, 1, std::max(1, static_cast<int>(most)));
  }
  GLint max_samples = 1;
  g.GetIntegerv(GL_MAX_SAMPLES, &max_samples);
  impl->samples = std::clamp(options.samples, 1, std::max(1, static_cast<int>(max_samples)));
  int tw = w, th = h;
  if (impl->context->windowed() && options.width == 0) impl->context->framebuffer_size(tw, th);
  if (auto r = impl->make_target(tw, th); !r) return r.error();
  return std::unique_ptr<GfxBackend>(new GfxBackend(std::move(impl)));
}

bool GfxBackend::windowed() const { return impl_->context->windowed(); }
std::string GfxBackend::description() const { return impl_->description; }
int GfxBackend::width() const { return impl_->width; }
int GfxBackend::height() const { return impl_->height; }

Result<void> GfxBackend::resize(int width, int height) {
  if (!impl_->context->make_current()) return make_error(ErrorKind::invalid, "gfx: the OpenGL context could not be made current");
  if (width == impl_->width && height == impl_->height) return {};
  auto r = impl_->make_target(width, height);
  // An explicit size stops the target following the screen.
  if (r) impl_->options.width = width, impl_->options.height = height;
  return r;
}

void GfxBackend::set_clear_color(Color c) { impl_->clear = c; }
void GfxBackend::set_lighting(const Lighting& lighting) { impl_->lighting = lighting; }
void GfxBackend::set_camera(const ArCamera* camera) { impl_->camera = camera; }
void GfxBackend::set_view(const CameraView& view) { impl_->view = view; }
void GfxBackend::set_backdrop(std::vector<BackdropSurface> surfaces) {
  impl_->backdrop = std::move(surfaces);
  impl_->backdrop_dirty = true;
}
void GfxBackend::set_room(const Room& room) {
  set_backdrop(backdrop_from_room(room));
  if (impl_->context->make_current())
    gfx_detail::upload_image_light(*impl_->device, gfx_detail::prefilter_environment(gfx_detail::room_environment(room)),
                                   impl_->image_light);
}
void GfxBackend::use_studio_environment() {
  if (impl_->context->make_current())
    gfx_detail::upload_image_light(*impl_->device, gfx_detail::prefilter_environment(gfx_detail::studio_environment),
                                   impl_->image_light);
}
void GfxBackend::set_tracking(const ArTracking* tracking) { impl_->tracking = tracking; }

Result<void> GfxBackend::draw(Scene* scene) { return impl_->draw(scene); }
Result<Image> GfxBackend::read_pixels() { return impl_->read_pixels(); }
void GfxBackend::present() { impl_->present(); }
bool GfxBackend::poll_events() { return impl_->context->poll_events(); }
bool GfxBackend::should_close() const { return impl_->context->should_close(); }
const FrameStats& GfxBackend::last_frame_stats() const { return impl_->stats; }

void GfxBackend::attach(FrameLoop& loop) {
  detach();
  impl_->loop = &loop;
  impl_->draw_failure_logged = false;
  loop.set_drawer([this, &loop] {
    // Headless, nobody sees a frame that is not read back: it is drawn when captured.
    if (!impl_->context->windowed()) {
      impl_->pending = &loop.scene();
      impl_->device->end_frame();
      return;
    }
    if (auto r = impl_->draw(&loop.scene()); !r) {
      if (!impl_->draw_failure_logged) log_error(r.error().message);
      impl_->draw_failure_logged = true;
      return;
    }
    impl_->present();
  });
  set_screen_capture_hook([this]() -> Result<Image> {
    if (impl_->pending)
      if (auto r = impl_->draw(impl_->pending); !r) return r.error();
    return impl_->read_pixels();
  });
  impl_->capture_hook = true;
}

void GfxBackend::detach() {
  if (impl_->capture_hook) set_screen_capture_hook({});
  impl_->capture_hook = false;
  // Only a loop that is still the current one can be reached safely.
  if (impl_->loop && FrameLoop::current() == impl_->loop) impl_->loop->set_drawer({});
  impl_->loop = nullptr;
  impl_->pending = nullptr;
}

}  // namespace sv
