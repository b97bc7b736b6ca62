// The benches' furnished rooms built in code: a 6 x 5 m floor, four 2.6 m walls (the right
// one with an opening cut down from the top to `openingFrom` metres), a table, and whatever
// panels and shelves a bench adds across its view.
//
//   sv::bench::RoomBuilder b({0, 1.5f, -1.5f}, {0, 1.4f, 2.5f}, 0.9f);
//   b.add("shelf", sv::PlaneAlignment::horizontal_up, {0, 0.3f, 1}, {0, 1, 0}, b.flat(0.8f, 0.3f));
//   sv::Room room = std::move(b.room);
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "engine/ar/simulated_tracking.h"

namespace sv::bench {

struct RoomBuilder {
  sv::Room room;

  RoomBuilder(sv::Vec3 eye, sv::Vec3 at, float openingFrom) {
    room.default_camera = {eye, at, 60};
    const auto up = sv::PlaneAlignment::horizontal_up, wall = sv::PlaneAlignment::vertical;
    add("floor", up, {0, 0, 0}, {0, 1, 0}, flat(6, 5));
    add("back", wall, {0, 0, 2.5f}, {0, 0, -1}, rect(6, 2.6f));
    add("left", wall, {-3, 0, 0}, {1, 0, 0}, rect(5, 2.6f));
    add("right", wall, {3, 0, 0}, {-1, 0, 0},
        {{-2.5f, 0}, {2.5f, 0}, {2.5f, 2.6f}, {0.8f, 2.6f}, {0.8f, openingFrom}, {-0.8f, openingFrom}, {-0.8f, 2.6f},
         {-2.5f, 2.6f}});
    add("front", wall, {0, 0, -2.5f}, {0, 0, 1}, rect(6, 2.6f));
    add("table", up, {-1.2f, 0.75f, 1.4f}, {0, 1, 0}, flat(1.4f, 0.8f));
  }

  void add(std::string id, sv::PlaneAlignment al, sv::Vec3 pos, sv::Vec3 normal, std::vector<sv::Vec2> outline) {
    sv::RoomPlane p;
    p.id = std::move(id);
    p.alignment = al;
    p.pose = {pos, sv::plane_rotation_from_normal(normal)};
    p.outline = std::move(outline);
    room.planes.push_back(std::move(p));
  }
  // A wall panel w wide standing h tall from its origin.
  static std::vector<sv::Vec2> rect(float w, float h) { return {{-w / 2, 0}, {w / 2, 0}, {w / 2, h}, {-w / 2, h}}; }
  // A level surface w by d about its origin.
  static std::vector<sv::Vec2> flat(float w, float d) {
    return {{-w / 2, -d / 2}, {w / 2, -d / 2}, {w / 2, d / 2}, {-w / 2, d / 2}};
  }
};

}  // namespace sv::bench
