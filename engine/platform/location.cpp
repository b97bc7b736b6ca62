/*
 * Answers position requests and keeps the latest compass heading. In the browser each request
 * parks its callback under a fresh id, the page's script asks for the position, and
 * sv_location_answer() uses the id to find and run the callback. Elsewhere the callback runs
 * inside request_location() with the preset answer. Headings from either source pass through
 * set_compass_heading(), which normalises them before compass_heading() returns them.
 */
#include "engine/platform/location.h"

#include <cmath>
#include <map>
#include <utility>

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#endif

namespace sv {
namespace {

// `answer` and `where` serve the preset replies, `pending` and `next_id` the browser's. `heading`
// is shared by both.
struct State {
  LocationStatus answer = LocationStatus::unavailable;
  GeoPosition where;
  std::optional<double> heading;
  std::map<int, std::function<void(LocationStatus, GeoPosition)>> pending;
  int next_id = 1;
};

State& state() {
  static State s;
  return s;
}

// fmod keeps the sign of its input, so negative results are shifted by a full turn: -90 becomes
// 270, and 450 becomes 90.
double wrap(double d) {
  d = std::fmod(d, 360.0);
  return d < 0 ? d + 360 : d;
}

}  // namespace

const char* to_string(LocationStatus s) {
  switch (s) {
    case LocationStatus::found: return "found";
    case LocationStatus::denied: return "denied";
    case LocationStatus::unavailable: return "unavailable";
    case LocationStatus::timed_out: return "timed out";
  }
  return "unavailable";
}

void set_location_answer(LocationStatus status, GeoPosition where) {
  state().answer = status;
  state().where = where;
}

void set_compass_heading(std::optional<double> degrees) {
  // An empty, NaN or infinite value clears the heading instead of keeping the old one.
  state().heading = degrees && std::isfinite(*degrees) ? std::optional<double>(wrap(*degrees)) : std::nullopt;
}

std::optional<double> compass_heading() { return state().heading; }

void reset_location() {
  State& s = state();
  s.answer = LocationStatus::unavailable;
  s.where = {};
  s.heading.reset();
  // Callbacks dropped here are never called. next_id is not rewound, so a late browser answer to
  // an old request finds no entry rather than hitting a newer request.
  s.pending.clear();
}

}  // namespace sv

#ifdef __EMSCRIPTEN__

// The browser's answers come back through these (exported to the page's script).
extern "C" {

EMSCRIPTEN_KEEPALIVE void sv_location_answer(int id, int code, double lat, double lon, double accuracy) {
  auto& pending = sv::state().pending;
  auto it = pending.find(id);
  if (it == pending.end()) return;
  // The callback is taken out and its entry erased before the call, so it may start a new request
  // itself, and a second answer for the same id is ignored.
  auto callback = std::move(it->second);
  pending.erase(it);
  const sv::LocationStatus s = code == 0   ? sv::LocationStatus::found
                               : code == 1 ? sv::LocationStatus::denied
                               : code == 3 ? sv::LocationStatus::timed_out
                                           : sv::LocationStatus::unavailable;
  // A `found` answer with a non-finite coordinate or, say, latitude 91 is reported as unavailable.
  const bool sane = std::isfinite(lat) && std::isfinite(lon) && std::abs(lat) <= 90 && std::abs(lon) <= 180;
  if (callback) callback(s == sv::LocationStatus::found && !sane ? sv::LocationStatus::unavailable : s, {lat, lon, accuracy});
}

EMSCRIPTEN_KEEPALIVE void sv_compass_heading(double degrees) { sv::set_compass_heading(degrees); }

}  // extern "C"

// Codes as the Geolocation API's errors: 1 denied, 2 unavailable, 3 timed out; 0 found.
EM_JS(void, sv_ask_location, (int id), {
  if (!navigator.geolocation) { Module['_sv_location_answer'](id, 2, 0, 0, 0); return; }
  navigator.geolocation.getCurrentPosition(
      function(p) { Module['_sv_location_answer'](id, 0, p.coords.latitude, p.coords.longitude, p.coords.accuracy); },
      function(e) { Module['_sv_location_answer'](id, e.code === 1 ? 1 : e.code === 3 ? 3 : 2, 0, 0, 0); },
      {enableHighAccuracy: false, timeout: 15000, maximumAge: 600000});
});

// The heading of the device's back from its orientation (the W3C Device Orientation
// example's rotation), or Safari's own compass heading.
EM_JS(void, sv_listen_to_compass, (), {
  if (Module['svCompass']) return;
  Module['svCompass'] = true;
  var rad = Math.PI / 180;
  var on = function(e) {
    // Stays null when the event gives no north-based angle, in which case the last heading is
    // kept.
    var h = null;
    if (typeof e.webkitCompassHeading === "number") {
      h = e.webkitCompassHeading;
    } else if (e.absolute && e.alpha !== null) {
      // Upright phone, beta 90 and gamma 0: alpha 0 gives vx 0, vy 1 and heading 0. Alpha 90 gives
      // vx -1, vy 0 and -90, which wrap() turns into 270, since alpha grows counter-clockwise and
      // headings clockwise.
      var x = (e.beta || 0) * rad, y = (e.gamma || 0) * rad, z = e.alpha * rad;
      var vx = -Math.cos(z) * Math.sin(y) - Math.sin(z) * Math.sin(x) * Math.cos(y);
      var vy = -Math.sin(z) * Math.sin(y) + Math.cos(z) * Math.sin(x) * Math.cos(y);
      h = Math.atan2(vx, vy) / rad;
    }
    if (h !== null && isFinite(h)) Module['_sv_compass_heading'](h);
  };
  var start = function() {
    // The absolute event is preferred where the browser has it, because the handler ignores plain
    // angles not marked absolute.
    window.addEventListener("ondeviceorientationabsolute" in window ? "deviceorientationabsolute" : "deviceorientation", on);
  };
  if (typeof DeviceOrientationEvent !== "undefined" && typeof DeviceOrientationEvent.requestPermission === "function")
    DeviceOrientationEvent.requestPermission().then(function(s) { if (s === "granted") start(); }).catch(function() {});
  else
    start();
});

namespace sv {
void request_location(std::function<void(LocationStatus, GeoPosition)> callback) {
  const int id = state().next_id++;
  // Stored before asking: without geolocation support the script answers during the call below,
  // and the entry must already be there.
  state().pending[id] = std::move(callback);
  sv_ask_location(id);
}
void start_compass() { sv_listen_to_compass(); }
}  // namespace sv

#else

namespace sv {
void request_location(std::function<void(LocationStatus, GeoPosition)> callback) {
  // The preset position is passed on only with `found`; other answers carry zeros.
  if (callback) callback(state().answer, state().answer == LocationStatus::found ? state().where : GeoPosition{});
}
void start_compass() {}
}  // namespace sv

#endif
