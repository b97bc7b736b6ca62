// EGL and GLFW live here and nowhere else.
#include "engine/gfx/context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "engine/platform/input.h"
#include "engine/platform/screen.h"

namespace sv::gfx_detail {
namespace {

// Compares whole space-separated names, since a plain substring search would also accept a name
// that is only the beginning of a longer one. A null list, which eglQueryString returns on
// failure, counts as having no extensions.
bool has_extension(const char* list, std::string_view name) {
  if (!list) return false;
  std::string_view all(list);
  for (std::size_t pos = 0; pos < all.size();) {
    std::size_t end = all.find(' ', pos);
    if (end == std::string_view::npos) end = all.size();
    if (all.substr(pos, end - pos) == name) return true;
    pos = end + 1;
  }
  return false;
}

// eglGetError resets the error it returns, so this has to run directly after the failing call, and
// only once for it.
std::string egl_error(const char* what) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s failed (EGL error 0x%04x)", what, static_cast<unsigned>(eglGetError()));
  return buf;
}

// One EGL display for the process, initialised on first use and kept: eglTerminate would pull
// it from under every other context, and unloading the driver between backends (tests make
// many) costs start-up time and turns the driver's process-lifetime allocations into leak
// reports from an unloaded module.
struct EglDisplayShare {
  EGLDisplay display = EGL_NO_DISPLAY;
};
EglDisplayShare& egl_share() {
  static EglDisplayShare s;
  return s;
}

Result<EGLDisplay> acquire_egl_display() {
  EglDisplayShare& s = egl_share();
  // Only a display that initialised is stored, so after a failure the next call goes through all
  // the candidates again.
  if (s.display != EGL_NO_DISPLAY) return s.display;
  // Asking without a display yields the client extensions, which tell which platforms can be
  // requested before any display exists.
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay display = EGL_NO_DISPLAY;
  std::string tried;
  // Sets display only on success, and the later steps test that variable to decide whether to go
  // on. Failed initialisations are collected in tried for the final message; a platform that
  // offers no display at all leaves no entry.
  auto try_init = [&](EGLDisplay d, const char* source) {
    if (d == EGL_NO_DISPLAY) return false;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d, &major, &minor)) {
      tried += std::string(tried.empty() ? "" : "; ") + source + ": " + egl_error("eglInitialize");
      return false;
    }
    display = d;
    return true;
  };
  if (get_platform_display && has_extension(client, "EGL_MESA_platform_surfaceless"))
    try_init(get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr), "surfaceless");
  if (display == EGL_NO_DISPLAY && get_platform_display && has_extension(client, "EGL_EXT_platform_device")) {
    auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    EGLDeviceEXT devices[8];
    EGLint count = 0;
    // Takes the first device that initialises, out of at most 8.
    if (query_devices && query_devices(8, devices, &count))
      for (EGLint i = 0; i < count && display == EGL_NO_DISPLAY; ++i)
        try_init(get_platform_display(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr), "device");
  }
  if (display == EGL_NO_DISPLAY) try_init(eglGetDisplay(EGL_DEFAULT_DISPLAY), "default display");
  if (display == EGL_NO_DISPLAY)
    return make_error(ErrorKind::not_found,
                      "gfx: no EGL display could be opened" + (tried.empty() ? std::string() : " (" + tried + ")"));
  s.display = display;
  return display;
}

gl::Functions::Proc egl_proc(const char* name) {
  return reinterpret_cast<gl::Functions::Proc>(eglGetProcAddress(name));
}

// Owns its context but only borrows the shared display, so the destructor must leave the display
// initialised. The context is made current without any surface, which means it has no default
// framebuffer to draw into.
class EglContext final : public GlContext {
 public:
  ~EglContext() override {
    if (context_ != EGL_NO_CONTEXT) {
      // Destroying a context that is still current only marks it for deletion, so it is released
      // from this thread first.
      if (eglGetCurrentContext() == context_)
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display_, context_);
    }
  }

  static Result<std::unique_ptr<GlContext>> create() {
    auto display = acquire_egl_display();
    if (!display) return display.error();
    // From here on every early return destroys the partly built object, and the destructor copes
    // with a context that was never created.
    std::unique_ptr<EglContext> c(new EglContext);
    c->display_ = *display;
    const char* ext = eglQueryString(c->display_, EGL_EXTENSIONS);
    // The bound API decides what eglCreateContext makes, and EGL starts out with OpenGL ES, so
    // this must come before the context is created.
    if (!eglBindAPI(EGL_OPENGL_API)) return make_error(ErrorKind::not_found, "gfx: " + egl_error("eglBindAPI(OpenGL)"));
    EGLConfig config = EGL_NO_CONFIG_KHR;
    // With either extension a context needs no config, and EGL_NO_CONFIG_KHR is passed on.
    // Otherwise one config that can render desktop OpenGL is picked.
    if (!has_extension(ext, "EGL_KHR_no_config_context") && !has_extension(ext, "EGL_MESA_configless_context")) {
      const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
      EGLint n = 0;
      // eglChooseConfig also succeeds when nothing matches, so the count has to be checked as
      // well.
      if (!eglChooseConfig(c->display_, want, &config, 1, &n) || n < 1)
        return make_error(ErrorKind::not_found, "gfx: no EGL config for desktop OpenGL");
    }
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    c->context_ = eglCreateContext(c->display_, config, EGL_NO_CONTEXT, attribs);
    if (c->context_ == EGL_NO_CONTEXT)
      return make_error(ErrorKind::not_found, "gfx: " + egl_error("eglCreateContext(OpenGL 3.3 core)"));
    if (!c->make_current())
      return make_error(ErrorKind::not_found, "gfx: " + egl_error("eglMakeCurrent without a surface"));
    // Loading comes after make_current so that the functions are looked up with this context
    // current. load returns null on success, otherwise the name of a function it did not find.
    if (const char* missing = c->gl.load(&egl_proc))
      return make_error(ErrorKind::not_found, std::string("gfx: OpenGL function ") + missing + " is missing");
    return std::unique_ptr<GlContext>(std::move(c));
  }

  bool make_current() override {
    // Skips the switch when nothing would change, because eglMakeCurrent flushes the context that
    // is current.
    if (eglGetCurrentContext() == context_) return true;
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
  }
  const char* kind() const override { return "EGL surfaceless"; }

 private:
  EglContext() = default;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
};

// ---- GLFW ---------------------------------------------------------------------------------

int& glfw_users() {
  static int n = 0;
  return n;
}

// A window with its context. Events travel from poll_events through glfwPollEvents into the static
// callbacks, which hand them to input() and set_screen_size(); the callbacks keep no state here.
class GlfwContext final : public GlContext {
 public:
  ~GlfwContext() override {
    if (window_) glfwDestroyWindow(window_);
    // The window is destroyed before the count drops, since glfwTerminate may follow at once.
    if (--glfw_users() == 0) glfwTerminate();
  }

  static Result<std::unique_ptr<GlContext>> create(int width, int height, const std::string& title, bool vsync) {
    // On failure the count is still 0 and no object exists, so there is nothing to undo.
    if (glfw_users() == 0 && !glfwInit()) {
      const char* why = nullptr;
      glfwGetError(&why);
      return make_error(ErrorKind::not_found, std::string("gfx: no window system (") + (why ? why : "glfwInit failed") + ")");
    }
    // Counted before the object is made, because its destructor takes one off on every path. If
    // the first window fails to open, the count goes from 0 to 1 and back to 0, and GLFW is shut
    // down again.
    ++glfw_users();
    std::unique_ptr<GlfwContext> c(new GlfwContext);
    // Hints stay set between windows, so they are reset before this window's own are applied.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_FALSE);
    // GLFW does not accept a zero or negative size, hence the minimum of 1.
    c->window_ = glfwCreateWindow(std::max(width, 1), std::max(height, 1), title.c_str(), nullptr, nullptr);
    if (!c->window_) {
      const char* why = nullptr;
      // The text belongs to GLFW and may go away with glfwTerminate; it is copied into the error
      // before c is destroyed.
      glfwGetError(&why);
      return make_error(ErrorKind::not_found, std::string("gfx: could not open a window (") + (why ? why : "unknown") + ")");
    }
    glfwSetWindowUserPointer(c->window_, c.get());
    // Both the swap interval and the function loading below act on the current context, so this
    // comes first.
    glfwMakeContextCurrent(c->window_);
    glfwSwapInterval(vsync ? 1 : 0);
    if (const char* missing = c->gl.load(&glfw_proc))
      return make_error(ErrorKind::not_found, std::string("gfx: OpenGL function ") + missing + " is missing");
    glfwSetCursorPosCallback(c->window_, &GlfwContext::on_cursor);
    glfwSetMouseButtonCallback(c->window_, &GlfwContext::on_button);
    glfwSetScrollCallback(c->window_, &GlfwContext::on_scroll);
    glfwSetCharCallback(c->window_, &GlfwContext::on_char);
    glfwSetKeyCallback(c->window_, &GlfwContext::on_key);
    glfwSetFramebufferSizeCallback(c->window_, &GlfwContext::on_resize);
    // The size callback reports changes only, so the starting size is passed on by hand. It is
    // read back in pixels because it can differ from the size asked for.
    int fw = 0, fh = 0;
    glfwGetFramebufferSize(c->window_, &fw, &fh);
    set_screen_size(fw, fh);
    return std::unique_ptr<GlContext>(std::move(c));
  }

  bool make_current() override {
    if (glfwGetCurrentContext() != window_) glfwMakeContextCurrent(window_);
    return true;
  }
  bool windowed() const override { return true; }
  void swap_buffers() override { glfwSwapBuffers(window_); }
  // The callbacks run inside glfwPollEvents, so input and screen size are up to date by the time
  // the close flag is read.
  bool poll_events() override {
    glfwPollEvents();
    return !should_close();
  }
  bool should_close() const override { return glfwWindowShouldClose(window_) != 0; }
  void framebuffer_size(int& width, int& height) const override { glfwGetFramebufferSize(window_, &width, &height); }
  const char* kind() const override { return "GLFW window"; }

 private:
  GlfwContext() = default;

  static gl::Functions::Proc glfw_proc(const char* name) { return glfwGetProcAddress(name); }

  // Window coordinates (top-left origin, possibly scaled) to screen pixels (bottom-left).
  static Vec2 to_screen(GLFWwindow* w, double x, double y) {
    int ww = 1, wh = 1, fw = 1, fh = 1;
    glfwGetWindowSize(w, &ww, &wh);
    glfwGetFramebufferSize(w, &fw, &fh);
    // With an 800x600 window and a 1600x1200 framebuffer, the cursor at (100, 50) becomes (200,
    // 1100). A window size of 0 falls back to a ratio of 1 instead of dividing by it.
    float sx = ww > 0 ? static_cast<float>(fw) / ww : 1.0f, sy = wh > 0 ? static_cast<float>(fh) / wh : 1.0f;
    return {static_cast<float>(x) * sx, static_cast<float>(fh) - static_cast<float>(y) * sy};
  }
  static void on_cursor(GLFWwindow* w, double x, double y) { input().inject_mouse(to_screen(w, x, y)); }
  // Buttons past the middle one are dropped before the cast. The callback brings no position, so
  // the cursor is queried to send the button together with its place.
  static void on_button(GLFWwindow* w, int button, int action, int) {
    if (button > GLFW_MOUSE_BUTTON_MIDDLE) return;
    double x = 0, y = 0;
    glfwGetCursorPos(w, &x, &y);
    // GLFW numbers left, right, middle as 0, 1, 2, like MouseButton.
    input().inject_mouse(to_screen(w, x, y), static_cast<MouseButton>(button), action == GLFW_PRESS);
  }
  static void on_scroll(GLFWwindow*, double, double dy) { input().inject_wheel(static_cast<float>(dy)); }
  // Characters as the keyboard layout makes them, UTF-8 for the interface's text fields.
  static void on_char(GLFWwindow*, unsigned int cp) {
    // Encodes one code point in 1 to 4 bytes: U+20AC becomes E2 82 AC. A value of 0x110000 or more
    // leaves n at 0, and nothing is sent.
    char u[4];
    std::size_t n = 0;
    if (cp < 0x80) u[n++] = static_cast<char>(cp);
    else if (cp < 0x800) u[n++] = static_cast<char>(0xC0 | cp >> 6), u[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    else if (cp < 0x10000)
      u[n++] = static_cast<char>(0xE0 | cp >> 12), u[n++] = static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
      u[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    else if (cp < 0x110000)
      u[n++] = static_cast<char>(0xF0 | cp >> 18), u[n++] = static_cast<char>(0x80 | (cp >> 12 & 0x3F)),
      u[n++] = static_cast<char>(0x80 | (cp >> 6 & 0x3F)), u[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    if (n) input().inject_text(std::string(u, n));
  }
  static void on_key(GLFWwindow*, int key, int, int action, int) {
    if (action == GLFW_RELEASE) return;  // presses and their repeats
    // Only editing keys are handled; printable ones arrive through on_char, so passing them on
    // here would type them twice.
    switch (key) {
      case GLFW_KEY_BACKSPACE: input().inject_key(Key::backspace); break;
      case GLFW_KEY_ENTER:
      case GLFW_KEY_KP_ENTER: input().inject_key(Key::enter); break;
      case GLFW_KEY_ESCAPE: input().inject_key(Key::escape); break;
      case GLFW_KEY_TAB: input().inject_key(Key::tab); break;
      default: break;
    }
  }
  static void on_resize(GLFWwindow*, int width, int height) {
    if (width > 0 && height > 0) set_screen_size(width, height);  // minimised windows report 0
  }

  GLFWwindow* window_ = nullptr;
};

}  // namespace

// context_web.cpp defines these same two factories, so a program links either that file or this
// one.
Result<std::unique_ptr<GlContext>> GlContext::create_headless() { return EglContext::create(); }

Result<std::unique_ptr<GlContext>> GlContext::create_window(int width, int height, const std::string& title,
                                                            bool vsync) {
  return GlfwContext::create(width, height, title, vsync);
}

}  // namespace sv::gfx_detail
