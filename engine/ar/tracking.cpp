/*
 * Holds what tracking services share: the current service pointer, conversions of plane
 * alignments, and screen raycasts, which turn a pixel into a world ray through the camera and
 * leave the rest to the service's raycast_ray().
 */
#include "engine/ar/tracking.h"

#include "engine/ar/camera.h"

namespace sv {
namespace {
// Not owned: whoever sets it must replace or clear it before that service is destroyed.
ArTracking* g_current = nullptr;
}

const char* to_string(PlaneAlignment a) {
  switch (a) {
    case PlaneAlignment::none: return "None";
    case PlaneAlignment::horizontal_up: return "HorizontalUp";
    case PlaneAlignment::horizontal_down: return "HorizontalDown";
    case PlaneAlignment::vertical: return "Vertical";
    case PlaneAlignment::not_axis_aligned: return "NotAxisAligned";
  }
  return "Unknown";
}

bool plane_alignment_from_int(std::int64_t value, PlaneAlignment& out) {
  switch (value) {
    // Must list the same numbers as the enum; for others, out stays untouched.
    case 0: case 100: case 101: case 200: case 300:
      out = static_cast<PlaneAlignment>(value);
      return true;
    default:
      return false;
  }
}

bool ArTracking::raycast(Vec2 screen_point, std::vector<ArHit>& hits, TrackableType filter) const {
  return raycast_ray(camera().screen_point_to_ray(screen_point), hits, filter);
}

std::vector<ArHit> ArTracking::raycast(Vec2 screen_point, TrackableType filter) const {
  std::vector<ArHit> hits;
  raycast(screen_point, hits, filter);
  return hits;
}

ArTracking* current_tracking() { return g_current; }
void set_current_tracking(ArTracking* tracking) { g_current = tracking; }

}  // namespace sv
