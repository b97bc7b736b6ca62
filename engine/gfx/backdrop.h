// What the device camera shows behind the scene: flat world-space surfaces (the simulated
// room's floor, walls and their decorations) or, for a captured room, its scanned mesh. Flat
// surfaces never hide the scene's models, as with a real camera picture; a surface marked
// `occludes` (the scan) does, where it lies in front of them — the couch before a blind.
#pragma once
#include <cstdint>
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
  // A triangle mesh in world space instead of the outline (pose and outline unused): drawn
  // shaded by its normals in `color`.
  std::vector<Vec3> positions, normals;
  std::vector<std::uint32_t> indices;
  // Hides the models behind it. Drawn `inset` metres back along its normals, so that what
  // stands on the surface it shows (a blind on the wall) is not cut by the scan's roughness.
  bool occludes = false;
  float inset = 0;
};

// The room's planes (floors and tables tiled, walls in plaster) and its regions (one layer up,
// plain colour). Textures are generated, so the same room always looks the same. A room with
// a mesh shows the mesh instead, neutral grey, occluding (inset 4 cm), with its windows and
// doors in front of it.
std::vector<BackdropSurface> backdrop_from_room(const Room& room);

// The generated surface textures (shared, made once): 64 x 64, light grey on white.
std::shared_ptr<Texture> floor_tile_texture();
std::shared_ptr<Texture> wall_plaster_texture();

}  // namespace sv
