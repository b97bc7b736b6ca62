// The browser's WebXR `immersive-ar` session (webxr.js) feeding a WebXrTracking. Web build
// only.
//
//   sv::webxr::Handlers h;
//   h.support = [](bool offered, const std::string& why) { ... };   // answer to query()
//   h.frame = [](double ms) { app.frame(...); };                     // inside each XR frame
//   sv::webxr::install(tracking, std::move(h));
//   sv::webxr::query();
//   // the page's button calls Module.svStartAr() (a user's gesture starts a session)
//
// Each XR frame the tracking gets the browser's reports first, then `frame` runs (update,
// draw: the drawing lands in the session's layer), then the tracking's anchor requests and
// releases go to the browser. Selects (a tap on the phone's screen, a controller's trigger)
// arrive as the screen pixel their ray points at.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/ar/webxr_tracking.h"
#include "engine/render/image.h"

namespace sv::webxr {

struct Handlers {
  std::function<void(bool offered, const std::string& why)> support;
  std::function<void(const std::vector<std::string>& features)> started;
  std::function<void(const std::string& why)> ended;
  std::function<void(double time_ms)> frame;
  std::function<void(Vec2 screen_point, bool down, bool screen_mode)> select;
};

void install(WebXrTracking& tracking, Handlers handlers);
void query();  // asks whether immersive-ar is offered; answers through Handlers::support
bool active();
void end();
int frames();  // XR frames since the session started
// The camera picture last read, where the session has camera-access (else empty), rows top
// to bottom.
const Image& camera_picture();

}  // namespace sv::webxr
