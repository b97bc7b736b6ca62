// What the device camera shows behind the scene: flat world-space surfaces (the simulated
// room's floor, walls and their decorations). The backend draws them first, then clears the
// depth buffer, so — as with a real camera picture — they never hide the scene's models.
#pragma once
#include <memory>
#include <vector>

#include "engine/ar/tracking.h"
#include "engine/core/math.h"
#include "engine/render/image.h"

namespace sv {

struct Room;

struct BackdropSurface {
  Pose pose;                  // plane space: the pose's local XZ plane, its up the normal
  std::vector<Vec2> outline;  // simple polygon in plane space (x, z), metres
  Color color{0.7f, 0.7f, 0.7f, 1};
  std::shared_ptr<Texture> texture;  // multiplied with colour; null: plain colour
  float texture_size = 1;            // metres one repeat of the texture covers
  // Surfaces lying on another one (a window on its wall) get a higher layer: each layer is
  // lifted a millimetre along the normal so it wins over what lies under it.
  int layer = 0;
};

// The room's planes (floors and tables tiled, walls in plaster) and its regions (one layer up,
// plain colour). Textures are generated, so the same room always looks the same.
std::vector<BackdropSurface> backdrop_from_room(const Room& room);

// The generated surface textures (shared, made once): 64 x 64, light grey on white.
std::shared_ptr<Texture> floor_tile_texture();
std::shared_ptr<Texture> wall_plaster_texture();

}  // namespace sv
