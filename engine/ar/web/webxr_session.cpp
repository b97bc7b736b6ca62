/*
 * Carries calls between the browser's XR script and the engine: the exported sv_xr_on_ functions
 * convert plain numbers and strings, then pass them to one WebXrTracking or to the installed
 * handlers. All state is file-wide, so there is one tracking and one session at a time. install()
 * has to run before any report arrives, because the reports use the tracking pointer directly.
 * Within a frame the reports come first and sv_xr_on_frame closes it, running the application's
 * handler and then sending out anchor changes.
 */
#include "engine/ar/web/webxr_session.h"

#include <emscripten/emscripten.h>

#include <cstring>
#include <sstream>

extern "C" {
void sv_xr_query();
void sv_xr_install();
void sv_xr_end();
int sv_xr_create_anchor(int id, double px, double py, double pz, double qx, double qy, double qz, double qw);
void sv_xr_delete_anchor(int id);
}

namespace sv::webxr {
namespace {

// Not owned: the tracking given to install() must outlive the browser's callbacks.
WebXrTracking* g_tracking = nullptr;
Handlers g_handlers;
// Changed only by the start and end callbacks, so calling end() does not clear it by itself.
bool g_active = false;
int g_frames = 0;
Image g_camera;

// The browser's order is x, y, z, w, while the Quat constructor takes w first.
Quat quat(double x, double y, double z, double w) {
  return Quat(static_cast<float>(w), static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}
Vec3 vec(double x, double y, double z) { return Vec3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)); }

// The tracking's anchor requests and releases, to the browser (inside the XR frame).
void send_anchors() {
  // Taking empties the queue, so each request is sent once. The tracking's own id goes along and
  // comes back in sv_xr_on_anchor to match the pose to its anchor.
  for (const WebXrTracking::AnchorRequest& r : g_tracking->take_anchor_requests()) {
    const Vec3 p = r.xr_position;
    const Quat q = r.xr_orientation;
    sv_xr_create_anchor(static_cast<int>(r.id), p.x, p.y, p.z, q.x, q.y, q.z, q.w);
  }
  for (AnchorId id : g_tracking->take_released_anchors()) sv_xr_delete_anchor(static_cast<int>(id));
}

}  // namespace

void install(WebXrTracking& tracking, Handlers handlers) {
  g_tracking = &tracking;
  g_handlers = std::move(handlers);
  // Last, so that the tracking and handlers are already in place for any callback it leads to.
  sv_xr_install();
}

void query() { sv_xr_query(); }
bool active() { return g_active; }
void end() { sv_xr_end(); }
int frames() { return g_frames; }
const Image& camera_picture() { return g_camera; }

}  // namespace sv::webxr

using namespace sv;
using namespace sv::webxr;

extern "C" {

EMSCRIPTEN_KEEPALIVE void sv_xr_on_support(int offered, const char* why) {
  if (g_handlers.support) g_handlers.support(offered != 0, why);
}

EMSCRIPTEN_KEEPALIVE void sv_xr_on_start(const char* features) {
  g_active = true;
  g_frames = 0;
  // Drops the previous session's picture, which stays readable after that session ends, as does
  // its frame count.
  g_camera = Image();
  std::vector<std::string> list;
  std::istringstream in(features);
  // Names are separated by whitespace: "anchors hit-test" gives two entries, and an empty string
  // gives an empty list.
  for (std::string f; in >> f;) list.push_back(f);
  if (g_handlers.started) g_handlers.started(list);
}

EMSCRIPTEN_KEEPALIVE void sv_xr_on_end(const char* why) {
  g_active = false;
  if (g_handlers.ended) g_handlers.ended(why);
}

EMSCRIPTEN_KEEPALIVE void sv_xr_on_viewer(double px, double py, double pz, double qx, double qy, double qz, double qw,
                                          double fov_y, double width, double height, double, double) {
  g_tracking->set_viewer(vec(px, py, pz), quat(qx, qy, qz, qw), static_cast<float>(fov_y),
                         Vec2(static_cast<float>(width), static_cast<float>(height)));
}

EMSCRIPTEN_KEEPALIVE void sv_xr_on_lost() { g_tracking->set_tracking_lost(); }

// Starts a full plane report: this clears the marks on detected planes, sv_xr_on_plane sets them
// again, and sv_xr_on_planes_end removes the planes left unmarked.
EMSCRIPTEN_KEEPALIVE void sv_xr_on_planes_begin() { g_tracking->begin_planes(); }

EMSCRIPTEN_KEEPALIVE void sv_xr_on_plane(int key, int orientation, const char* label, double px, double py, double pz,
                                         double qx, double qy, double qz, double qw, const float* polygon, int count) {
  XrPlaneReport r;
  r.key = static_cast<std::uint32_t>(key);
  r.orientation = orientation == 2 ? "vertical" : orientation == 1 ? "horizontal" : "";
  r.label = label;
  r.position = vec(px, py, pz);
  r.orientation_q = quat(qx, qy, qz, qw);
  // count is in vertices, not floats: 4 vertices read 12 values, packed as x, y, z. They are
  // copied, so the buffer is needed only during the call.
  for (int i = 0; i < count; ++i) r.polygon.push_back({polygon[3 * i], polygon[3 * i + 1], polygon[3 * i + 2]});
  g_tracking->report_plane(r);
}

EMSCRIPTEN_KEEPALIVE void sv_xr_on_planes_end() { g_tracking->end_planes(); }

EMSCRIPTEN_KEEPALIVE void sv_xr_on_hit(double px, double py, double pz, double qx, double qy, double qz, double qw) {
  g_tracking->set_centre_hit(vec(px, py, pz), quat(qx, qy, qz, qw));
}

// Without this the tracking would keep answering centre rays with the last hit found.
EMSCRIPTEN_KEEPALIVE void sv_xr_on_no_hit() { g_tracking->clear_centre_hit(); }

EMSCRIPTEN_KEEPALIVE void sv_xr_on_anchor(int id, double px, double py, double pz, double qx, double qy, double qz,
                                          double qw) {
  g_tracking->set_anchor_pose(static_cast<AnchorId>(id), vec(px, py, pz), quat(qx, qy, qz, qw));
}

EMSCRIPTEN_KEEPALIVE void sv_xr_on_light(double dx, double dy, double dz, double r, double g, double b) {
  g_tracking->set_estimated_light(vec(dx, dy, dz), vec(r, g, b));
}

EMSCRIPTEN_KEEPALIVE void sv_xr_on_camera(const std::uint8_t* rgba, int width, int height) {
  // WebGL reads rows bottom to top; pictures here run top to bottom.
  g_camera = Image(width, height);
  // Four bytes per RGBA pixel, widened before multiplying so that the row offsets are computed in
  // size_t.
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  // With height 3, row 0 is filled from source row 2 and row 2 from source row 0.
  for (int y = 0; y < height; ++y) std::memcpy(g_camera.pixels.data() + row * y, rgba + row * (height - 1 - y), row);
}

EMSCRIPTEN_KEEPALIVE void sv_xr_on_select(double x, double y, int down, int screen_mode) {
  if (g_handlers.select)
    g_handlers.select(Vec2(static_cast<float>(x), static_cast<float>(y)), down != 0, screen_mode != 0);
}

EMSCRIPTEN_KEEPALIVE void sv_xr_on_frame(double time_ms) {
  // Counted before the handler runs, so frames() already reads 1 inside a session's first frame.
  ++g_frames;
  if (g_handlers.frame) g_handlers.frame(time_ms);
  // After the handler, so anchors it requests or releases reach the browser within the same XR
  // frame.
  send_anchors();
}

}  // extern "C"
