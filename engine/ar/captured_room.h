// Rooms captured by a device, in the IWER/SEM capture format, as a simulated room:
//
//   { "type": "scene", "version": 1, "spatialEntities": [
//     { "uuid": "...", "semanticLabel_META": "WALL_FACE",
//       "locatable_META": { "position": {x, y, z}, "orientation": {x, y, z, w} },
//       "bounded2D_META": { "offset": {x, y}, "extent": {width, height} } },
//     { ..., "bounded3D_META": { "offset": {x, y, z}, "extent": {width, height, depth} } },
//     { ..., "semanticLabel_META": "GLOBAL_MESH",
//       "triangleMesh_META": { "vertices": "<base64 float32 x y z ...>", "indices": "<base64 uint32>" } } ] }
//
// The capture is right-handed, Y up (WebXR); the room comes out in the engine's left-handed
// space by mirroring X, as glTF is. A 2-D bound is the rectangle (offset, offset + extent) in
// the entity's local XZ plane, local -Y facing into the room.
//
// What becomes of the entities:
//   WALL_FACE, INNER_WALL_FACE       planes "wall_N", vertical (or tilted as captured)
//   FLOOR, TABLE, COUCH, BED         planes "floor", "table_N", ... facing up
//   CEILING                          a plane facing down (never used for placement)
//   WINDOW_FRAME, DOOR_FRAME         regions of kind "window" / "door" on the nearest wall
//                                    lying within 0.6 m of them and parallel to them
//   anything with triangleMesh_META  the room mesh (several are joined)
//   the rest (boxes, wall art, ...)  ignored; the mesh shows them
// Each floor, wall and table gets a scattered feature-point cloud "<plane id>_points"; the
// camera starts in the middle of the floor at eye height, looking at the wall with the
// largest window (else the largest wall).
//
// Outside input: sizes are bounded (text, entities, mesh), and a bad value is an error that
// names the entity: "living_room.json: spatialEntities[4] (WALL_FACE 5f06...): ...".
#pragma once
#include <cstddef>
#include <string_view>

#include "engine/ar/room.h"
#include "engine/core/result.h"

namespace sv {

struct CaptureLimits {
  std::size_t max_text_bytes = 256u << 20;
  std::size_t max_entities = 20000;
  std::size_t max_mesh_vertices = 4u << 20;   // all meshes together
  std::size_t max_mesh_triangles = 8u << 20;
  float max_coordinate = 1000;  // metres, any position or bound
};

// Whether the text is a capture rather than our own room file.
bool looks_captured(std::string_view json_text);

Result<Room> parse_captured_room(std::string_view json_text, std::string_view source = "capture",
                                 const CaptureLimits& limits = {});

// Standard base64 (RFC 4648, '=' padding optional); false at the first character that does
// not belong, with its offset.
bool decode_base64(std::string_view text, std::vector<std::uint8_t>& out, std::size_t& bad_offset);

}  // namespace sv
