// The page's canvas as the drawing context: WebGL 2 through Emscripten's html5 API. Both
// factory functions give the canvas (the browser has no headless context of its own and no
// window besides the page); the canvas follows the page's size and device pixel ratio.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "engine/gfx/context.h"
#include "engine/platform/input.h"
#include "engine/platform/screen.h"

namespace sv::gfx_detail {
namespace {

constexpr const char* kCanvas = "#canvas";

// CSS pixels from the canvas' top-left -> screen pixels from the bottom-left.
Vec2 to_screen(double x, double y) {
  double css_w = 0, css_h = 0;
  emscripten_get_element_css_size(kCanvas, &css_w, &css_h);
  const double ratio = emscripten_get_device_pixel_ratio();
  return Vec2(static_cast<float>(x * ratio), static_cast<float>((css_h - y) * ratio));
}

// The mouse is the mouse (the event system treats its left button as a finger, as on the
// desktop); each touch point is a touch of its own, so pinches reach the gallery's zoom.
EM_BOOL on_mouse(int type, const EmscriptenMouseEvent* e, void*) {
  const Vec2 at = to_screen(e->targetX, e->targetY);
  if (type == EMSCRIPTEN_EVENT_MOUSEMOVE) {
    input().inject_mouse(at);
  } else if (e->button <= 2) {
    // DOM buttons: 0 left, 1 middle, 2 right.
    const MouseButton b = e->button == 0 ? MouseButton::left : e->button == 1 ? MouseButton::middle : MouseButton::right;
    input().inject_mouse(at, b, type == EMSCRIPTEN_EVENT_MOUSEDOWN);
  }
  return EM_TRUE;
}

EM_BOOL on_touch(int type, const EmscriptenTouchEvent* e, void*) {
  for (int i = 0; i < e->numTouches; ++i) {
    const EmscriptenTouchPoint& t = e->touches[i];
    if (!t.isChanged) continue;
    const TouchPhase phase = type == EMSCRIPTEN_EVENT_TOUCHSTART  ? TouchPhase::began
                             : type == EMSCRIPTEN_EVENT_TOUCHMOVE ? TouchPhase::moved
                             : type == EMSCRIPTEN_EVENT_TOUCHEND  ? TouchPhase::ended
                                                                  : TouchPhase::canceled;
    input().inject_touch(static_cast<int>(t.identifier), to_screen(t.targetX, t.targetY), phase);
  }
  return EM_TRUE;  // no emulated mouse events, no page scroll or zoom
}

EM_BOOL on_wheel(int, const EmscriptenWheelEvent* e, void*) {
  // One notch of a desktop wheel is about 100 CSS pixels (deltaMode 0) or 3 lines.
  const double notches = e->deltaMode == DOM_DELTA_PIXEL ? e->deltaY / 100.0 : e->deltaMode == DOM_DELTA_LINE ? e->deltaY / 3.0 : e->deltaY;
  input().inject_wheel(static_cast<float>(-notches));  // positive: away from the user
  return EM_TRUE;
}

// The page's keyboard for the interface's text fields: a key that makes one character is
// typed text, the editing keys are keys; shortcuts (with Ctrl, Alt or Meta) stay the browser's.
EM_BOOL on_key(int, const EmscriptenKeyboardEvent* e, void*) {
  if (e->ctrlKey || e->altKey || e->metaKey) return EM_FALSE;
  const std::string_view key = e->key;
  if (key == "Backspace") input().inject_key(Key::backspace);
  else if (key == "Enter") input().inject_key(Key::enter);
  else if (key == "Escape") input().inject_key(Key::escape);
  else if (key == "Tab") input().inject_key(Key::tab);
  else if (!key.empty() && (key.size() == 1 || (static_cast<unsigned char>(key[0]) >= 0xC0 && key.size() <= 4)))
    input().inject_text(std::string(key));
  else return EM_FALSE;
  return EM_TRUE;
}

}  // namespace

// The page's back (the phone's back gesture, the browser's back button) is the app's Back:
// the page keeps one history entry of its own to go back from, and puts it back each time.
extern "C" EMSCRIPTEN_KEEPALIVE void sv_page_back() { input().inject_key(Key::back); }

EM_JS(void, sv_listen_to_history, (), {
  history.pushState({shadeview: true}, "");
  window.addEventListener('popstate', function() {
    Module['_sv_page_back']();
    history.pushState({shadeview: true}, "");
  });
});

namespace {

void listen_to_canvas() {
  sv_listen_to_history();
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, on_key);
  emscripten_set_mousedown_callback(kCanvas, nullptr, EM_TRUE, on_mouse);
  emscripten_set_mouseup_callback(kCanvas, nullptr, EM_TRUE, on_mouse);
  emscripten_set_mousemove_callback(kCanvas, nullptr, EM_TRUE, on_mouse);
  emscripten_set_touchstart_callback(kCanvas, nullptr, EM_TRUE, on_touch);
  emscripten_set_touchmove_callback(kCanvas, nullptr, EM_TRUE, on_touch);
  emscripten_set_touchend_callback(kCanvas, nullptr, EM_TRUE, on_touch);
  emscripten_set_touchcancel_callback(kCanvas, nullptr, EM_TRUE, on_touch);
  emscripten_set_wheel_callback(kCanvas, nullptr, EM_TRUE, on_wheel);
}

class WebGlContext final : public GlContext {
 public:
  explicit WebGlContext(EMSCRIPTEN_WEBGL_CONTEXT_HANDLE ctx) : ctx_(ctx) {}
  ~WebGlContext() override { emscripten_webgl_destroy_context(ctx_); }
  bool make_current() override { return emscripten_webgl_make_context_current(ctx_) == EMSCRIPTEN_RESULT_SUCCESS; }
  bool windowed() const override { return true; }
  // The browser shows the canvas when the animation frame's callback returns.
  bool poll_events() override {
    // The canvas follows the element's laid-out size times the device pixel ratio.
    double css_w = 0, css_h = 0;
    emscripten_get_element_css_size(kCanvas, &css_w, &css_h);
    const double ratio = emscripten_get_device_pixel_ratio();
    const int w = static_cast<int>(css_w * ratio + 0.5), h = static_cast<int>(css_h * ratio + 0.5);
    int cur_w = 0, cur_h = 0;
    emscripten_get_canvas_element_size(kCanvas, &cur_w, &cur_h);
    if (w > 0 && h > 0 && (w != cur_w || h != cur_h)) {
      emscripten_set_canvas_element_size(kCanvas, w, h);
      set_screen_size(w, h);
    }
    return true;
  }
  void framebuffer_size(int& width, int& height) const override {
    emscripten_get_canvas_element_size(kCanvas, &width, &height);
  }
  const char* kind() const override { return "WebGL 2 canvas"; }
  bool es() const override { return true; }

 private:
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE ctx_;
};

// WebGL 2 is OpenGL ES 3.0: the two double-precision depth calls exist only as their float
// forms, the program point size is not a switch, and the desktop profile's shaders ("#version 330 core") are given the ES header.
// Shaders written for both profiles bring their own and pass through unchanged.
using ClearDepthf = void (*)(GLfloat);
using DepthRangef = void (*)(GLfloat, GLfloat);
ClearDepthf g_clear_depthf = nullptr;
DepthRangef g_depth_rangef = nullptr;
PFNGLSHADERSOURCEPROC g_shader_source = nullptr;
PFNGLENABLEPROC g_enable = nullptr;
PFNGLDISABLEPROC g_disable = nullptr;

// ES always takes the point size a vertex shader writes; there is no switch for it.
void enable(GLenum cap) {
  if (cap != GL_PROGRAM_POINT_SIZE) g_enable(cap);
}
void disable(GLenum cap) {
  if (cap != GL_PROGRAM_POINT_SIZE) g_disable(cap);
}

void clear_depth(GLdouble d) { g_clear_depthf(static_cast<GLfloat>(d)); }
void depth_range(GLdouble n, GLdouble f) { g_depth_rangef(static_cast<GLfloat>(n), static_cast<GLfloat>(f)); }

void shader_source(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
  std::string text;
  for (GLsizei i = 0; i < count; ++i)
    text += lengths && lengths[i] >= 0 ? std::string(strings[i], static_cast<std::size_t>(lengths[i])) : std::string(strings[i]);
  constexpr std::string_view kDesktop = "#version 330 core";
  if (text.rfind(kDesktop, 0) == 0)
    text = "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2D;" +
           text.substr(kDesktop.size());
  const GLchar* one = text.c_str();
  g_shader_source(shader, 1, &one, nullptr);
}

gl::Functions::Proc proc(const char* name) {
  auto get = [](const char* n) { return reinterpret_cast<gl::Functions::Proc>(emscripten_webgl_get_proc_address(n)); };
  const std::string_view n(name);
  if (n == "glClearDepth") {
    g_clear_depthf = reinterpret_cast<ClearDepthf>(get("glClearDepthf"));
    return g_clear_depthf ? reinterpret_cast<gl::Functions::Proc>(&clear_depth) : nullptr;
  }
  if (n == "glDepthRange") {
    g_depth_rangef = reinterpret_cast<DepthRangef>(get("glDepthRangef"));
    return g_depth_rangef ? reinterpret_cast<gl::Functions::Proc>(&depth_range) : nullptr;
  }
  if (n == "glEnable") {
    g_enable = reinterpret_cast<PFNGLENABLEPROC>(get("glEnable"));
    return g_enable ? reinterpret_cast<gl::Functions::Proc>(&enable) : nullptr;
  }
  if (n == "glDisable") {
    g_disable = reinterpret_cast<PFNGLDISABLEPROC>(get("glDisable"));
    return g_disable ? reinterpret_cast<gl::Functions::Proc>(&disable) : nullptr;
  }
  if (n == "glShaderSource") {
    g_shader_source = reinterpret_cast<PFNGLSHADERSOURCEPROC>(get("glShaderSource"));
    return g_shader_source ? reinterpret_cast<gl::Functions::Proc>(&shader_source) : nullptr;
  }
  return get(name);
}

Result<std::unique_ptr<GlContext>> create_canvas_context() {
  EmscriptenWebGLContextAttributes attrs;
  emscripten_webgl_init_context_attributes(&attrs);
  attrs.majorVersion = 2;
  attrs.minorVersion = 0;
  // With alpha, so that where the browser composes the camera picture behind the canvas (an
  // AR session's layer) it shows through the frame's transparent pixels; the room view's
  // frames are opaque throughout.
  attrs.alpha = true;
  attrs.depth = true;
  attrs.antialias = false;           // drawing goes to the backend's own framebuffer
  attrs.preserveDrawingBuffer = true;  // the blitted frame stays for a capture of the page
  attrs.powerPreference = EM_WEBGL_POWER_PREFERENCE_HIGH_PERFORMANCE;
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE ctx = emscripten_webgl_create_context(kCanvas, &attrs);
  if (ctx <= 0) return make_error(ErrorKind::invalid, "WebGL 2 is not available in this browser");
  auto context = std::make_unique<WebGlContext>(ctx);
  if (!context->make_current()) return make_error(ErrorKind::invalid, "cannot make the WebGL 2 context current");
  if (const char* missing = context->gl.load(&proc))
    return make_error(ErrorKind::invalid, std::string("WebGL 2 lacks ") + missing);
  context->poll_events();
  listen_to_canvas();
  return std::unique_ptr<GlContext>(std::move(context));
}

}  // namespace

Result<std::unique_ptr<GlContext>> GlContext::create_headless() { return create_canvas_context(); }

Result<std::unique_ptr<GlContext>> GlContext::create_window(int, int, const std::string&, bool) {
  return create_canvas_context();
}

}  // namespace sv::gfx_detail
