// Any capture text either reads into a room whose mesh indices are in range and whose
// positions are finite, or is refused with an error; tracking an accepted room never faults.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/ar/captured_room.h"
#include "engine/ar/simulated_tracking.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  sv::CaptureLimits limits;
  limits.max_mesh_vertices = 1u << 16;  // what a fuzzed input may make us hold
  limits.max_mesh_triangles = 1u << 17;
  auto room = sv::parse_captured_room(text, "input", limits);
  if (!room) return 0;
  for (std::uint32_t i : room->mesh.indices)
    if (i >= room->mesh.positions.size()) {
      std::fprintf(stderr, "mesh index %u out of range accepted\n", i);
      std::abort();
    }
  for (const sv::Vec3& p : room->mesh.positions)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
      std::fprintf(stderr, "a position that is not finite accepted\n");
      std::abort();
    }
  sv::SimulatedTracking tracking(std::move(*room));
  tracking.detect_all();
  tracking.update(0.1f);
  (void)tracking.raycast(tracking.camera().screen_size() * 0.5f);
  return 0;
}
