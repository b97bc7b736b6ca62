#include "engine/gfx/backdrop.h"

#include <algorithm>
#include <cstdint>

#include "engine/ar/room.h"

namespace sv {
namespace {

// A fixed integer hash: the texture must come out the same on every run and machine.
std::uint32_t hash2(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}

std::shared_ptr<Texture> make_texture(const char* name, Image image) {
  auto t = std::make_shared<Texture>();
  t->name = name;
  t->repeat = true;
  t->image = std::make_shared<Image>(std::move(image));
  return t;
}

}  // namespace

std::shared_ptr<Texture> floor_tile_texture() {
  static const std::shared_ptr<Texture> t = [] {
    // One texture repeat is a 2 x 2 block of tiles with grout lines between them.
    constexpr int n = 64;
    Image img(n, n);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        bool grout = x % 32 == 0 || y % 32 == 0;
        int tile = (x / 32) + 2 * (y / 32);
        int v = grout ? 170 : 236 + static_cast<int>(hash2(x, y, 3) % 12) - (tile == 1 || tile == 2 ? 8 : 0);
        std::uint8_t* p = img.at(x, y);
        p[0] = p[1] = p[2] = static_cast<std::uint8_t>(std::min(v, 255));
        p[3] = 255;
      }
    return make_texture("Backdrop-FloorTiles", std::move(img));
  }();
  return t;
}

std::shared_ptr<Texture> wall_plaster_texture() {
  static const std::shared_ptr<Texture> t = [] {
    constexpr int n = 64;
    Image img(n, n);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        // Two octaves of value noise, faint: enough to read as a surface, not as a pattern.
        int fine = static_cast<int>(hash2(x, y, 7) % 10);
        int coarse = static_cast<int>(hash2(x / 8, y / 8, 9) % 5);
        int v = 242 + fine / 2 + coarse - 5;
        std::uint8_t* p = img.at(x, y);
        p[0] = p[1] = p[2] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
        p[3] = 255;
      }
    return make_texture("Backdrop-WallPlaster", std::move(img));
  }();
  return t;
}

std::vector<BackdropSurface> backdrop_from_room(const Room& room) {
  std::vector<BackdropSurface> out;
  if (!room.mesh.empty()) {
    // The scan is the camera picture. Its frames are drawn over it, a little in front of the
    // inset scan but still behind the wall's plane, so a blind on the wall covers them.
    constexpr float kInset = 0.04f;
    BackdropSurface scan;
    scan.positions = room.mesh.positions;
    scan.normals = room.mesh.normals;
    scan.indices = room.mesh.indices;
    scan.color = {0.74f, 0.73f, 0.71f, 1};
    scan.occludes = true;
    scan.inset = kInset;
    out.push_back(std::move(scan));
    for (const RoomRegion& r : room.regions) {
      const RoomPlane* on = room.find_plane(r.plane);
      if (!on || r.kind.empty()) continue;
      BackdropSurface s;
      s.pose = on->pose;
      s.outline = r.outline;
      s.color = r.color;
      s.occludes = true;
      s.inset = kInset / 2;
      out.push_back(std::move(s));
    }
    return out;
  }
  out.reserve(room.planes.size() + room.regions.size());
  for (const RoomPlane& p : room.planes) {
    BackdropSurface s;
    s.pose = p.pose;
    s.outline = p.outline;
    s.color = p.color;
    const bool horizontal =
        p.alignment == PlaneAlignment::horizontal_up || p.alignment == PlaneAlignment::horizontal_down;
    s.texture = horizontal ? floor_tile_texture() : wall_plaster_texture();
    s.texture_size = horizontal ? 1.0f : 2.0f;
    out.push_back(std::move(s));
  }
  for (const RoomRegion& r : room.regions) {
    const RoomPlane* on = room.find_plane(r.plane);
    if (!on) continue;  // a region on an unknown plane has nowhere to be drawn
    BackdropSurface s;
    s.pose = on->pose;
    s.outline = r.outline;
    s.color = r.color;
    s.layer = 1;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace sv
