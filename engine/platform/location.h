// Where the device is and which way it points, where the system tells: the browser's
// geolocation (asked for when the user allows it) and its compass. The desktop knows
// neither: a request there is answered at once with the answer set for it (unavailable
// unless a test or a script says otherwise), and the compass is whatever was set.
#pragma once
#include <functional>
#include <optional>

namespace sv {

struct GeoPosition {
  double latitude = 0;    // degrees, north positive
  double longitude = 0;   // degrees, east positive
  double accuracy_m = 0;  // radius of the fix, metres
};

enum class LocationStatus { found, denied, unavailable, timed_out };
const char* to_string(LocationStatus s);

// One answer for each request, on the main thread (at once on the desktop, when the
// browser answers on the web). The position is valid only with `found`.
void request_location(std::function<void(LocationStatus, GeoPosition)> callback);

// Starts listening to the compass (on the web the first call may ask for the user's leave;
// call it from a tap). The heading the device's back (its camera) points to, degrees from
// north clockwise, once the device has told one.
void start_compass();
std::optional<double> compass_heading();

// What the desktop answers (tests, scripts); reset_location() goes back to unavailable and
// no compass.
void set_location_answer(LocationStatus status, GeoPosition where = {});
void set_compass_heading(std::optional<double> degrees);
void reset_location();

}  // namespace sv
