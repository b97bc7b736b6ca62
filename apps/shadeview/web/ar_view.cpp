/*
 * Runs the app inside a WebXR session and puts the 3D room view back afterwards. Everything works
 * on one shared ArView, which install_ar_view must fill before any handler runs. The start handler
 * pauses the page's loop and points the backend at the WebXR tracking; each XR frame then feeds
 * input, anchor and light to the app, steps it and publishes its state as JSON for the page. The
 * end handler undoes this with a new backend and resumes the loop.
 */
#include "apps/shadeview/web/ar_view.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>

#include "app/workspace/ARController.h"
#include "app/workspace/PlaneHit.h"
#include "apps/shadeview/app.h"
#include "apps/shadeview/commands.h"  // make_backend
#include "engine/ar/simulated_tracking.h"
#include "engine/ar/web/webxr_session.h"
#include "engine/ar/webxr_tracking.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/gfx/gfx.h"
#include "engine/platform/capture.h"
#include "engine/platform/input.h"

// The page's side (index.html): the button and the line that says why there is none.
EM_JS(void, sv_page_ar_offer, (int offered, const char* why), {
  if (Module.onArOffer) Module.onArOffer(!!offered, UTF8ToString(why));
});
EM_JS(void, sv_page_ar_note, (const char* text), {
  if (Module.onArNote) Module.onArNote(UTF8ToString(text));
});
EM_JS(void, sv_page_xr_state, (const char* json), {
  var s = window.shadeview = window.shadeview || {};
  s.xr = JSON.parse(UTF8ToString(json));
});

namespace sv {
namespace {

// A press or release waiting for its turn, with the screen position it happened at.
struct Select {
  Vec2 at;
  bool down;
};

struct ArView {
  App* app = nullptr;
  // Points at the owner's unique_ptr, not at the backend, because the backend itself is replaced
  // while this view lives on. The owner must outlive the view.
  std::unique_ptr<GfxBackend>* gfx = nullptr;
  std::function<void()> step;
  WebXrTracking tracking;
  std::deque<Select> selects;
  // 0 means that no anchor is held.
  AnchorId anchor = 0;
  int placed_frame = -1;  // the first XR frame with the product on the centre hit
  std::vector<std::string> features;
  bool said_no_camera = false;
  bool running = false;  // between started and ended
};

// Null until install_ar_view; the handlers use it without a test.
ArView* g_view = nullptr;

app::PlaneHit* plane_hit() {
  app::ARController* c = app::ARController::Instance();
  return c ? c->planeHit.get() : nullptr;
}

// The picture a capture starts from: the drawn frame, over the camera's where there is one.
Result<Image> capture_ar() {
  auto frame = (*g_view->gfx)->read_pixels();
  if (!frame) return frame;
  const Image& camera = webxr::camera_picture();
  Image& out = *frame;
  // Without a camera picture the frame is returned with its alpha untouched. The flag limits the
  // notice to one per session, as started() clears it.
  if (camera.empty()) {
    if (!g_view->said_no_camera) {
      g_view->said_no_camera = true;
      const char* text = "This browser does not let the page read the camera: the picture saved holds the "
                         "product and its shadow on a transparent background, without your wall.";
      log_warning(text);
      sv_page_ar_note(text);
    }
    return frame;
  }
  // The product (alpha 1), its shadow (black, partly transparent) and the interface over the
  // camera picture, which is scaled to fill the frame.
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      std::uint8_t* d = out.at(x, y);
      // Takes the nearest camera pixel, scaling each axis on its own. With a 640 wide camera and a
      // 1280 wide frame, x = 1279 reads column 639.
      const std::uint8_t* c = camera.at(std::min(camera.width - 1, x * camera.width / out.width),
                                        std::min(camera.height - 1, y * camera.height / out.height));
      const int a = d[3];
      // Ordinary alpha blending in whole numbers. A black shadow pixel with alpha 128 over a
      // camera value of 200 gives (0 * 128 + 200 * 127) / 255 = 99; alpha 0 leaves the camera's
      // value and alpha 255 the drawn one.
      for (int k = 0; k < 3; ++k) d[k] = static_cast<std::uint8_t>((d[k] * a + c[k] * (255 - a)) / 255);
      d[3] = 255;
    }
  return frame;
}

void publish();

void started(const std::vector<std::string>& features) {
  ArView& v = *g_view;
  v.features = features;
  v.placed_frame = -1;
  v.said_no_camera = false;
  v.running = true;
  // XR frames call the same step as the page's loop, so leaving that loop running would advance
  // the app from two places.
  emscripten_pause_main_loop();
  set_current_tracking(&v.tracking);
  GfxBackend& gfx = **v.gfx;
  gfx.set_backdrop({});
  gfx.use_studio_environment();
  gfx.set_tracking(&v.tracking);
  gfx.set_camera(&v.tracking.camera());
  // Alpha 0 keeps undrawn pixels transparent, which both the browser's overlay and the blend in
  // capture_ar() depend on.
  gfx.set_clear_color({0, 0, 0, 0});
  set_screen_capture_hook(capture_ar);
  std::string list;
  for (const std::string& f : features) list += (list.empty() ? "" : ", ") + f;
  log_info("AR session started with " + list);
  // What the 3D room view had found means nothing on the real wall: placement starts again.
  if (app::ARController* c = app::ARController::Instance()) c->ResetTracking();
  sv_page_ar_note("");
}

void ended(const std::string& why) {
  ArView& v = *g_view;
  if (!v.running) return;  // it never started: the page says why
  v.running = false;
  // The anchor is released while its id is still known, then zeroed so that the next session
  // requests its own.
  if (v.anchor) v.tracking.release_anchor(v.anchor);
  v.anchor = 0;
  v.tracking.take_released_anchors();
  v.tracking.reset();
  set_current_tracking(&v.app->tracking());
  // A new backend gives the 3D room view back whole (room, its light, camera, capture).
  v.gfx->reset();
  // The old backend is already destroyed here, so two never hold the canvas at once. make_backend
  // connects the new one to the app's own tracking and camera, which is why nothing set in
  // started() has to be undone by hand. On failure the pointer stays empty.
  auto gfx = make_backend(*v.app, GfxMode::window);
  if (gfx) *v.gfx = std::move(*gfx);
  else log_error("drawing after AR: " + gfx.error().message);
  log_info("AR session ended: " + why);
  sv_page_ar_offer(1, "");
  sv_page_ar_note(("Back in the 3D room view (" + why + ").").c_str());
  // No XR frame follows to report the end, so the page gets its last state from here.
  publish();
  emscripten_resume_main_loop();
}

// A placed product stays where its anchor is; following the hit again lets it go.
void hold_by_anchor() {
  ArView& v = *g_view;
  app::PlaneHit* hit = plane_hit();
  Node* content = hit ? hit->content() : nullptr;
  app::ARController* c = app::ARController::Instance();
  // Fixed means that there is an active product and it is either positioned or no longer allowed
  // to move.
  const bool fixed = content && c && c->activeObj() && (hit->positioned || !hit->moveEnabled);
  if (!fixed) {
    if (v.anchor) v.tracking.release_anchor(v.anchor);
    v.anchor = 0;
    return;
  }
  // The first fixed frame only requests an anchor at the product's present pose. Later frames copy
  // the anchor's pose back, and while there is none the product stays where it was.
  if (!v.anchor) {
    Pose pose;
    pose.position = content->transform().position();
    pose.rotation = content->transform().rotation();
    v.anchor = v.tracking.request_anchor(pose);
    return;
  }
  if (const auto pose = v.tracking.anchor_pose(v.anchor)) {
    content->transform().set_position(pose->position);
    content->transform().set_rotation(pose->rotation);
  }
}

void light_from_estimate() {
  const auto& est = g_view->tracking.estimated_light();
  if (!est) return;
  Lighting l;
  l.direction = est->direction;
  // Splits the estimate into a colour and a brightness. An intensity of (2, 1, 0.5) gives m = 2
  // and the colour (1, 0.5, 0.25). The 0.001 floor prevents a division by zero in darkness.
  const float m = std::max({est->intensity.x, est->intensity.y, est->intensity.z, 1e-3f});
  l.color = {est->intensity.x / m, est->intensity.y / m, est->intensity.z / m, 1};
  // The clamp keeps the result between 0.175 and 1.05, so a dark room still lights the product and
  // a bright one doesn't wash it out. For m = 2 it is 0.7 * 1.5 = 1.05.
  l.intensity = 0.7f * std::clamp(m, 0.25f, 1.5f);
  (*g_view->gfx)->set_lighting(l);
}

// Reads state without changing it, so it can run after a frame as well as after the session. A
// missing product or hit stays the JSON word null.
void publish() {
  ArView& v = *g_view;
  app::PlaneHit* hit = plane_hit();
  Node* content = hit ? hit->content() : nullptr;
  app::ARController* c = app::ARController::Instance();
  std::string product = "null";
  if (content && c && c->activeObj()) {
    Pose pose;
    pose.position = content->transform().position();
    pose.rotation = content->transform().rotation();
    Vec3 p;
    Quat q;
    pose_to_xr(pose, p, q);  // room coordinates: the session's local space
    char text[256];
    std::snprintf(text, sizeof text, "{\"p\":[%.5f,%.5f,%.5f],\"q\":[%.6f,%.6f,%.6f,%.6f],\"name\":\"%s\"}", p.x, p.y, p.z,
                  q.x, q.y, q.z, q.w, c->activeObj()->name().c_str());
    product = text;
  }
  std::string hit_text = "null";
  if (const auto h = v.tracking.centre_hit()) {
    const ArPlane* plane = v.tracking.plane(v.tracking.centre_hit_plane());
    Vec3 p;
    Quat q;
    pose_to_xr(*h, p, q);
    char text[256];
    std::snprintf(text, sizeof text, "{\"p\":[%.4f,%.4f,%.4f],\"alignment\":\"%s\",\"label\":\"%s\"}", p.x, p.y, p.z,
                  plane ? to_string(plane->alignment) : "None", plane ? plane->label.c_str() : "");
    hit_text = text;
  }
  // The planes as the app has them, in room coordinates: what they are, where, and how big.
  std::string planes;
  for (const ArPlane& plane : v.tracking.planes()) {
    // The bounds start inside out so that the first outline point sets both. A plane with an empty
    // outline keeps these values.
    Vec3 lo{1e30f}, hi{-1e30f};
    for (Vec2 o : plane.outline) {
      // Outline points are flat, in the plane's own x and z, hence the 0 for y. The sign of z is
      // turned for room coordinates: a world point (1, 2, 3) counts as (1, 2, -3). The normal
      // below needs the same turn to match.
      const Vec3 w = plane.pose.to_world({o.x, 0, o.y});
      lo = glm::min(lo, Vec3(w.x, w.y, -w.z));
      hi = glm::max(hi, Vec3(w.x, w.y, -w.z));
    }
    const Vec3 n{plane.normal.x, plane.normal.y, -plane.normal.z};
    char text[320];
    std::snprintf(text, sizeof text,
                  "%s{\"label\":\"%s\",\"alignment\":\"%s\",\"regions\":%zu,\"n\":[%.4f,%.4f,%.4f],"
                  "\"lo\":[%.4f,%.4f,%.4f],\"hi\":[%.4f,%.4f,%.4f]}",
                  planes.empty() ? "" : ",", plane.label.c_str(), to_string(plane.alignment), plane.regions.size(), n.x,
                  n.y, n.z, lo.x, lo.y, lo.z, hi.x, hi.y, hi.z);
    planes += text;
  }
  std::string features;
  for (const std::string& f : v.features) features += (features.empty() ? "\"" : ",\"") + f + "\"";
  char head[512];
  std::snprintf(head, sizeof head,
                "{\"active\":%s,\"frames\":%d,\"lost\":%s,\"planes\":%zu,\"placed_frame\":%d,\"anchored\":%s,"
                "\"positioned\":%s,\"move\":%s,\"features\":[%s],",
                webxr::active() ? "true" : "false", webxr::frames(), v.tracking.tracking_lost() ? "true" : "false",
                v.tracking.planes().size(), v.placed_frame, v.anchor ? "true" : "false",
                hit && hit->positioned ? "true" : "false", hit && hit->moveEnabled ? "true" : "false", features.c_str());
  // The head ends in a comma with its object still open; this adds the remaining members and
  // closes it.
  const std::string json = std::string(head) + "\"hit\":" + hit_text + ",\"product\":" + product +
                           ",\"plane_list\":[" + planes + "]}";
  sv_page_xr_state(json.c_str());
}

// The order matters: input, the anchor's pose and the light go in before the step so that this
// frame uses them, and the placement test comes after it because the step may move the product.
void frame(double) {
  ArView& v = *g_view;
  // One press or release a frame: a tap pressed and let go between two frames still shows
  // the interface both.
  if (!v.selects.empty()) {
    const Select s = v.selects.front();
    v.selects.pop_front();
    // The pointer moves to the spot before the button changes there.
    input().inject_mouse(s.at);
    input().inject_mouse(s.at, MouseButton::left, s.down);
  }
  hold_by_anchor();
  light_from_estimate();
  v.step();
  // Records the first frame that leaves the product within 0.01 of the centre hit, then stays put
  // until the next session starts. The controller needs no null test, since plane_hit() returns
  // null without one.
  if (v.placed_frame < 0)
    if (const auto h = v.tracking.centre_hit())
      if (app::PlaneHit* hit = plane_hit(); hit && hit->content() && app::ARController::Instance()->activeObj() &&
                                            glm::length(hit->content()->transform().position() - h->position) < 0.01f)
        v.placed_frame = webxr::frames();
  publish();
}

}  // namespace

void install_ar_view(App& app, std::unique_ptr<GfxBackend>& gfx, std::function<void()> step) {
  // Static, because the handlers use it long after this function has returned.
  static ArView view;
  g_view = &view;
  view.app = &app;
  view.gfx = &gfx;
  view.step = std::move(step);
  webxr::Handlers h;
  h.support = [](bool offered, const std::string& why) {
    if (!offered) log_info("3D room view: " + why);
    sv_page_ar_offer(offered ? 1 : 0, why.c_str());
  };
  h.started = started;
  h.ended = ended;
  h.frame = frame;
  // Only queues the event; frame() hands it to the app at a fixed point before the step.
  h.select = [](Vec2 at, bool down, bool) { g_view->selects.push_back({at, down}); };
  webxr::install(view.tracking, std::move(h));
}

void offer_ar_view() { webxr::query(); }
bool ar_view_active() { return webxr::active(); }

}  // namespace sv
