// Private to engine/gfx: an OpenGL 3.3 core context, either surfaceless through EGL (no
// display needed; Mesa's llvmpipe on machines without a GPU) or a GLFW window. Drawing always
// goes to the backend's own framebuffer object; a window only gets the finished frame blitted
// into it by present().
#pragma once
#include <memory>
#include <string>

#include "engine/core/result.h"
#include "engine/gfx/gl.h"

namespace sv::gfx_detail {

class GlContext {
 public:
  virtual ~GlContext() = default;
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  // EGL, surfaceless platform (falls back to an EGL device, then the default display).
  static Result<std::unique_ptr<GlContext>> create_headless();
  // A GLFW window whose framebuffer is width x height pixels (or as near as the system gives).
  static Result<std::unique_ptr<GlContext>> create_window(int width, int height, const std::string& title,
                                                          bool vsync);

  virtual bool make_current() = 0;
  virtual bool windowed() const { return false; }
  // Window only: shows the default framebuffer's contents.
  virtual void swap_buffers() {}
  // Window only: handles window events, forwarding pointer input to sv::input() and size
  // changes to sv::set_screen_size(). False once the window was asked to close.
  virtual bool poll_events() { return true; }
  virtual bool should_close() const { return false; }
  // Window only: the default framebuffer's size in pixels.
  virtual void framebuffer_size(int& width, int& height) const {
    width = 0;
    height = 0;
  }
  // OpenGL ES 3.0 (WebGL 2) instead of the desktop's 3.3 core profile.
  virtual bool es() const { return false; }
  // Where the context came from, for logs: "EGL surfaceless", "GLFW window".
  virtual const char* kind() const = 0;

  gl::Functions gl;

 protected:
  GlContext() = default;
};

}  // namespace sv::gfx_detail
