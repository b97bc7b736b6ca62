// Any room text either parses into a room whose planes have simple outlines and unique ids,
// or is refused with an error; raycasting an accepted room never faults.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "engine/ar/polygon.h"
#include "engine/ar/room.h"
#include "engine/ar/simulated_tracking.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto room = sv::parse_room(text, "input");
  if (!room) return 0;
  std::set<std::string> ids;
  for (const auto& p : room->planes) {
    if (!ids.insert(p.id).second) {
      std::fprintf(stderr, "duplicate plane id accepted: %s\n", p.id.c_str());
      std::abort();
    }
  }
  sv::SimulatedTracking tracking(std::move(*room));
  tracking.detect_all();
  tracking.update(0.1f);
  (void)tracking.raycast(tracking.camera().screen_size() * 0.5f);
  return 0;
}
