// The capture reader; nlohmann/json stays in this file and room.cpp.
#include "engine/ar/captured_room.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/ar/polygon.h"
#include "engine/core/log.h"

namespace sv {
namespace {

using Json = nlohmann::json;

// Within this of vertical a surface is a wall, within this of level a floor or table.
const float kLevelCos = std::cos(glm::radians(20.0f));
// About 0.94 for the cosine above and 0.34 here, both compared with the y of a unit normal in
// classify().
const float kUprightSin = std::sin(glm::radians(20.0f));
constexpr float kFrameReach = 0.6f;     // metres from a frame to the wall it belongs to
constexpr float kFrameParallel = 0.9f;  // |cos| between their normals
constexpr float kEyeHeight = 1.5f;

// Flips x to pass from capture space to room space. This is a reflection, not a rotation, so it is
// applied after an entity's own pose, and it reverses the winding of triangles.
Vec3 mirror(Vec3 v) { return {-v.x, v.y, v.z}; }

// What one entry of the list says about itself. The pose is filled in by Reader::pose(), and only
// for entities that turn into something; `where` leads the error messages.
struct Entity {
  std::string where;  // "spatialEntities[4] (WALL_FACE 5f06...)"
  std::string label;
  Vec3 position{0};   // capture space
  Quat rotation{1, 0, 0, 0};
};

// Checked access to the JSON. Its methods answer nullopt on success and an Error otherwise, so
// callers pass the first failure straight up. It keeps a view of the source name and a reference
// to the limits, and both must outlive it.
class Reader {
 public:
  Reader(std::string_view source, const CaptureLimits& limits) : source_(source), limits_(limits) {}

  Error fail(const std::string& where, const std::string& what) const {
    return make_error(ErrorKind::invalid, std::string(source_) + ": " + where + ": " + what);
  }

  // A finite number within the coordinate bound.
  std::optional<Error> number(const Json& obj, const char* key, const std::string& where, float& out) const {
    auto it = obj.find(key);
    if (it == obj.end()) return fail(where, std::string("missing \"") + key + "\"");
    // JSON has no NaN: a NaN pose is written as null by the capturing side.
    if (it->is_null()) return fail(where + "." + key, "expected a number, got null (NaN as JSON writes it)");
    if (!it->is_number()) return fail(where + "." + key, "expected a number");
    double d = it->get<double>();
    if (!std::isfinite(d)) return fail(where + "." + key, "not a finite number");
    // Bounded as a double, before the value is narrowed to float.
    if (std::abs(d) > limits_.max_coordinate)
      return fail(where + "." + key, "beyond " + std::to_string(int(limits_.max_coordinate)) + " m");
    out = static_cast<float>(d);
    return std::nullopt;
  }

  // On success `out` points into the parsed document, so it is valid only as long as the document
  // is alive and unchanged.
  std::optional<Error> object(const Json& parent, const char* key, const std::string& where, const Json*& out) const {
    auto it = parent.find(key);
    if (it == parent.end()) return fail(where, std::string("missing \"") + key + "\"");
    if (!it->is_object()) return fail(where + "." + key, "expected an object");
    out = &*it;
    return std::nullopt;
  }

  std::optional<Error> pose(const Json& e, Entity& ent) const {
    const Json* loc;
    if (auto err = object(e, "locatable_META", ent.where, loc)) return err;
    const std::string w = ent.where + ".locatable_META";
    const Json *pos, *ori;
    if (auto err = object(*loc, "position", w, pos)) return err;
    if (auto err = object(*loc, "orientation", w, ori)) return err;
    const char* keys[4] = {"x", "y", "z", "w"};
    for (int i = 0; i < 3; ++i)
      if (auto err = number(*pos, keys[i], w + ".position", ent.position[i])) return err;
    float q[4];
    for (int i = 0; i < 4; ++i)
      if (auto err = number(*ori, keys[i], w + ".orientation", q[i])) return err;
    // The quaternion constructor takes w first, while the keys were read in the order x, y, z, w.
    Quat r(q[3], q[0], q[1], q[2]);
    float len = glm::length(r);
    // Rounding in the file is tolerated and normalised away below, but a length far from 1 is no
    // rotation. An all-zero quaternion stops here too, before the division by its length.
    if (!(len > 0.5f && len < 2.0f)) return fail(w + ".orientation", "not a rotation (length " + std::to_string(len) + ")");
    ent.rotation = r / len;
    return std::nullopt;
  }

  const CaptureLimits& limits() const { return limits_; }

 private:
  std::string_view source_;
  const CaptureLimits& limits_;
};

// Only for messages: empty when there is no string uuid, and cut so that a wrong value cannot
// flood the log.
std::string short_uuid(const Json& e) {
  auto u = e.find("uuid");
  if (u == e.end() || !u->is_string()) return "";
  std::string s = u->get<std::string>();
  if (s.size() > 40) s.resize(40);
  return s;
}

// A plane of the capture: its world corners and the normal facing into the room.
struct Rect {
  // In order around the rectangle, so they can serve as an outline as they stand.
  Vec3 corners[4];
  Vec3 normal{0, 1, 0};
  Vec3 centre{0};
  float area = 0;
};

// The rectangle lies in the entity's local xz plane, with the second 2D coordinate along z, and
// `offset` is its lowest corner rather than its centre. Offset (-2, -1) with extent (4, 2) gives
// corners (-2, -1), (2, -1), (2, 1), (-2, 1) and an area of 8.
Rect rect_of(const Entity& ent, Vec2 offset, Vec2 extent) {
  Rect r;
  const Vec2 local[4] = {offset, offset + Vec2(extent.x, 0), offset + extent, offset + Vec2(0, extent.y)};
  for (int i = 0; i < 4; ++i) {
    r.corners[i] = mirror(ent.position + ent.rotation * Vec3(local[i].x, 0, local[i].y));
    r.centre += r.corners[i] * 0.25f;
  }
  // The side facing the room is local -Y. As a direction it is rotated and mirrored, without the
  // position.
  r.normal = glm::normalize(mirror(ent.rotation * Vec3(0, -1, 0)));
  r.area = extent.x * extent.y;
  return r;
}

// Expects a unit normal. With y = 0.95 a surface is level, with 0.3 it is a wall, and with 0.6 it
// is neither.
PlaneAlignment classify(Vec3 n) {
  if (n.y >= kLevelCos) return PlaneAlignment::horizontal_up;
  if (n.y <= -kLevelCos) return PlaneAlignment::horizontal_down;
  if (std::abs(n.y) <= kUprightSin) return PlaneAlignment::vertical;
  return PlaneAlignment::not_axis_aligned;
}

// The pose's up axis is the normal, and the outline is given in the pose's own x and z. The caller
// must therefore settle the normal's direction first, since turning it later would leave the
// outline in the wrong axes.
RoomPlane plane_of(const Rect& r, std::string id, std::string label, Color color) {
  RoomPlane p;
  p.id = std::move(id);
  p.label = std::move(label);
  p.alignment = classify(r.normal);
  p.pose.position = r.centre;
  p.pose.rotation = plane_rotation_from_normal(r.normal);
  for (const Vec3& c : r.corners) {
    // The corners lie in the plane, so local y is about zero and can be dropped.
    Vec3 l = p.pose.to_local(c);
    p.outline.emplace_back(l.x, l.z);
  }
  p.delay = 1.0f;
  p.color = color;
  return p;
}

// The role decides how read_bounded() treats an entity: level surfaces are made to face up and
// ceilings down, walls keep their normal, and frames are held back until the walls are known.
struct Kind {
  const char* capture;
  const char* label;  // plane label, or region kind for frames
  enum { wall, level, ceiling, frame } role;
};
// Changing the plane labels means changing more than this table: "wall" is compared by name when
// frames are placed and the camera is aimed, "floor" when ids are made, and both when colours are
// chosen.
constexpr Kind kKinds[] = {
    {"WALL_FACE", "wall", Kind::wall},      {"INNER_WALL_FACE", "wall", Kind::wall},
    {"FLOOR", "floor", Kind::level},        {"TABLE", "table", Kind::level},
    {"COUCH", "couch", Kind::level},        {"BED", "bed", Kind::level},
    {"CEILING", "ceiling", Kind::ceiling},  {"WINDOW_FRAME", "window", Kind::frame},
    {"DOOR_FRAME", "door", Kind::frame},
};

Color colour_of(std::string_view label) {
  if (label == "floor") return {0.55f, 0.48f, 0.42f, 1};
  if (label == "wall") return {0.89f, 0.87f, 0.83f, 1};
  if (label == "ceiling") return {0.95f, 0.95f, 0.94f, 1};
  return {0.45f, 0.36f, 0.29f, 1};  // furniture tops
}

struct Frame {
  Rect rect;
  std::string kind, where;
};

// Appends to the mesh, so several mesh entities add up to one. On failure it may leave part of an
// entity behind; parse_captured_room() then drops the whole room.
std::optional<Error> read_mesh(const Reader& r, const Json& e, const Entity& ent, RoomMesh& mesh) {
  const Json* tm;
  if (auto err = r.object(e, "triangleMesh_META", ent.where, tm)) return err;
  const std::string w = ent.where + ".triangleMesh_META";
  // Decodes one base64 field into whole items of `stride` bytes. With room for 1000 items of 12
  // bytes, 16000 characters pass (12000 bytes) and 16004 are refused before anything is allocated
  // for them.
  auto field = [&](const char* key, std::vector<std::uint8_t>& bytes, std::size_t stride,
                   std::size_t max_items) -> std::optional<Error> {
    auto it = tm->find(key);
    if (it == tm->end()) return r.fail(w, std::string("missing \"") + key + "\"");
    if (!it->is_string()) return r.fail(w + "." + key, "expected a base64 string");
    const std::string& s = it->get_ref<const std::string&>();
    // Bounded before decoding: four characters carry three bytes.
    if (s.size() / 4 * 3 > max_items * stride)
      return r.fail(w + "." + key, "more than " + std::to_string(max_items) + " items");
    std::size_t bad = 0;
    if (!decode_base64(s, bytes, bad)) return r.fail(w + "." + key, "bad base64 at character " + std::to_string(bad));
    if (bytes.size() % stride != 0)
      return r.fail(w + "." + key, std::to_string(bytes.size()) + " bytes, not a whole number of items of " +
                                       std::to_string(stride));
    return std::nullopt;
  };
  std::vector<std::uint8_t> vb, ib;
  const CaptureLimits& lim = r.limits();
  // The limits hold for the sum of all mesh entities, so this one gets what earlier ones left. The
  // comparison comes first because an unsigned subtraction below zero would wrap to a huge
  // allowance.
  std::size_t room_v = lim.max_mesh_vertices > mesh.positions.size() ? lim.max_mesh_vertices - mesh.positions.size() : 0;
  std::size_t room_t = lim.max_mesh_triangles > mesh.indices.size() / 3 ? lim.max_mesh_triangles - mesh.indices.size() / 3 : 0;
  if (auto err = field("vertices", vb, 12, room_v)) return err;
  if (auto err = field("indices", ib, 12, room_t)) return err;  // three uint32 a triangle
  const std::size_t nv = vb.size() / 12;
  if (nv == 0 || ib.empty()) return r.fail(w, "an empty mesh");
  // Indices in the file count from this entity's own first vertex. After 100 earlier vertices, its
  // index 3 becomes 103.
  const auto base = static_cast<std::uint32_t>(mesh.positions.size());
  for (std::size_t i = 0; i < nv; ++i) {
    float v[3];
    // Copied rather than cast, since a byte buffer need not be aligned for floats.
    std::memcpy(v, vb.data() + 12 * i, 12);  // little-endian float32, as the machines we run on
    Vec3 p(v[0], v[1], v[2]);
    // The finite checks are needed beside the bound: a NaN length compares false and would slip
    // past it.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) ||
        glm::length(p) > lim.max_coordinate)
      return r.fail(w + ".vertices", "vertex " + std::to_string(i) + " is not a finite position within bounds");
    mesh.positions.push_back(mirror(ent.position + ent.rotation * p));
  }
  const std::size_t nt = ib.size() / 12;
  for (std::size_t t = 0; t < nt; ++t) {
    std::uint32_t k[3];
    std::memcpy(k, ib.data() + 12 * t, 12);
    // Checked against this entity's own vertex count before `base` is added, so an index cannot
    // reach into another entity's vertices.
    for (int j = 0; j < 3; ++j)
      if (k[j] >= nv)
        return r.fail(w + ".indices", "triangle " + std::to_string(t) + " names vertex " + std::to_string(k[j]) +
                                          " of " + std::to_string(nv));
    // Mirroring turns the winding over; swapping two corners keeps each face's side.
    mesh.indices.insert(mesh.indices.end(), {base + k[0], base + k[2], base + k[1]});
  }
  return std::nullopt;
}

// Per-vertex normals, turned so that most of the surface faces the middle of the room.
void finish_mesh(RoomMesh& mesh) {
  std::vector<Vec3> face(mesh.indices.size() / 3);
  Vec3 lo(1e30f), hi(-1e30f);
  for (Vec3 p : mesh.positions) lo = glm::min(lo, p), hi = glm::max(hi, p);
  // The centre of the bounding box stands in for the middle of the room.
  const Vec3 mid = (lo + hi) * 0.5f;
  double outward = 0;
  mesh.normals.assign(mesh.positions.size(), Vec3(0));
  for (std::size_t t = 0; t < face.size(); ++t) {
    const Vec3 a = mesh.positions[mesh.indices[3 * t]], b = mesh.positions[mesh.indices[3 * t + 1]],
               c = mesh.positions[mesh.indices[3 * t + 2]];
    Vec3 n = glm::cross(b - a, c - a);  // area-weighted
    // Positive when the triangle faces away from the middle, weighted by its size and distance.
    // One of 0.5 square metres has a cross product of length 1, so facing squarely away at 2 m it
    // adds 2. The sum lets large surfaces outvote small clutter.
    outward += glm::dot(n, (a + b + c) / 3.0f - mid);
    for (int j = 0; j < 3; ++j) mesh.normals[mesh.indices[3 * t + j]] += n;
  }
  // One decision for the whole mesh: single triangles are not turned, so neighbours that agreed
  // before still agree.
  const float sign = outward > 0 ? -1.0f : 1.0f;
  // The winding is turned along with the normals, or the two would disagree about the front side.
  if (sign < 0)
    for (std::size_t t = 0; t < face.size(); ++t) std::swap(mesh.indices[3 * t + 1], mesh.indices[3 * t + 2]);
  for (Vec3& n : mesh.normals) {
    float len = glm::length(n);
    // Turns and normalises in one step. A vertex that no triangle uses, or whose face normals
    // cancel out, has no direction and gets straight up instead of a division by zero.
    n = len > 1e-12f ? n * (sign / len) : Vec3(0, 1, 0);
  }
}

}  // namespace

// A cheap text search to tell the format, without parsing. A match promises nothing about the
// rest; parse_captured_room() does the checking.
bool looks_captured(std::string_view text) { return text.find("\"spatialEntities\"") != std::string_view::npos; }

// Each character adds six bits to an accumulator, and a byte leaves whenever eight are there. Four
// characters give three bytes; a tail of three gives two, and its two spare bits are dropped.
// Padding is optional, but line breaks and spaces count as bad characters. On failure `bad_offset`
// names the character, and `out` may hold a partial result.
bool decode_base64(std::string_view text, std::vector<std::uint8_t>& out, std::size_t& bad_offset) {
  static const auto table = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(a[i])] = static_cast<std::int8_t>(i);
    return t;
  }();
  out.clear();
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == '=' && text.size() - end < 2) --end;
  // A single character left over after groups of four carries six bits, too few for a byte.
  if (end % 4 == 1) {
    bad_offset = end - 1;
    return false;
  }
  // Enough for the longest tail: seven characters reserve 1 * 3 + 2 = 5 bytes, exactly what they
  // decode to.
  out.reserve(end / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < end; ++i) {
    const int v = table[static_cast<unsigned char>(text[i])];
    if (v < 0) {
      bad_offset = i;
      return false;
    }
    // At most 12 bits here are still wanted; older ones run off the top of the unsigned value
    // without effect.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  return true;
}

namespace {

// Size is checked before the parser sees the text. The parser reports errors by throwing, so
// exceptions are caught here and turned into a Result.
Result<Json> parse_capture_json(std::string_view text, std::string_view source, const CaptureLimits& limits) {
  if (text.size() > limits.max_text_bytes)
    return make_error(ErrorKind::invalid, std::string(source) + ": " + std::to_string(text.size()) +
                                              " bytes, more than a capture may have (" +
                                              std::to_string(limits.max_text_bytes) + ")");
  try {
    // The format nests five deep; anything much deeper is not a capture.
    return Json::parse(text.begin(), text.end(), [](int depth, Json::parse_event_t, Json&) {
      // Throwing is what stops the parse at once; the handler below turns it into a parse error.
      if (depth > 32) throw std::runtime_error("nested deeper than 32");
      return true;
    });
  } catch (const std::exception& e) {
    return make_error(ErrorKind::parse, std::string(source) + ": " + e.what());
  }
}

// The file's name without its folder and ".json".
std::string room_name(std::string_view source) {
  // "rooms/flat.json" becomes "flat". A name without a slash or the ending is kept as it is.
  std::string name(source);
  if (auto slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
  if (name.ends_with(".json")) name.resize(name.size() - 5);
  return name;
}

// What the entities become, besides the room's planes and mesh: the frames to set into
// walls afterwards, and each plane's area (parallel to room.planes).
struct Entities {
  std::map<std::string, int> counts;  // planes by label, for their ids
  std::vector<Frame> frames;
  std::vector<float> areas;
};

// A flat entity with its kind: a plane of the room, or a frame for a wall.
std::optional<Error> read_bounded(const Reader& r, const Json& e, const Entity& ent, const Kind& kind, Room& room,
                                  Entities& out) {
  const Json* b;
  if (auto err = r.object(e, "bounded2D_META", ent.where, b)) return err;
  const std::string bw = ent.where + ".bounded2D_META";
  const Json *off, *ext;
  if (auto err = r.object(*b, "offset", bw, off)) return err;
  if (auto err = r.object(*b, "extent", bw, ext)) return err;
  Vec2 o, x;
  if (auto err = r.number(*off, "x", bw + ".offset", o.x)) return err;
  if (auto err = r.number(*off, "y", bw + ".offset", o.y)) return err;
  if (auto err = r.number(*ext, "width", bw + ".extent", x.x)) return err;
  if (auto err = r.number(*ext, "height", bw + ".extent", x.y)) return err;
  // Negative sizes fail here as well, so the area is positive and the corners keep their order.
  if (!(x.x > 0.001f && x.y > 0.001f)) return r.fail(bw + ".extent", "width and height must be above 1 mm");
  Rect rect = rect_of(ent, o, x);
  // Frames wait in a list because the wall they belong to may come later in the file.
  if (kind.role == Kind::frame) {
    out.frames.push_back({rect, kind.label, ent.where});
    return std::nullopt;
  }
  // Only the normal is turned, while the corners stay; plane_of() then builds pose and outline to
  // match.
  if (kind.role == Kind::level && rect.normal.y < 0) rect.normal = -rect.normal;  // tops face up
  if (kind.role == Kind::ceiling && rect.normal.y > 0) rect.normal = -rect.normal;
  const std::string label = kind.label;
  int n = ++out.counts[label];
  // The first floor is plainly "floor", the id place_default_camera() looks up; later ones are
  // "floor_2" and so on. Other labels are numbered from the start, as in "wall_1".
  std::string id = label == "floor" && n == 1 ? "floor" : label + "_" + std::to_string(n);
  // This push and the one below belong together: place_default_camera() uses one index for both
  // lists.
  room.planes.push_back(plane_of(rect, id, label, colour_of(label)));
  out.areas.push_back(rect.area);
  return std::nullopt;
}

// Entity `i`: the room mesh, a plane, a frame, or (what the mesh shows, if anything) nothing.
std::optional<Error> read_entity(const Reader& r, const Json& e, std::size_t i, Room& room, Entities& out) {
  Entity ent;
  // Starts with the index alone, so that an error in the label itself can already say where it is;
  // label and uuid are added once they are known.
  ent.where = "spatialEntities[" + std::to_string(i) + "]";
  if (!e.is_object()) return r.fail(ent.where, "expected an object");
  if (auto l = e.find("semanticLabel_META"); l != e.end()) {
    if (!l->is_string()) return r.fail(ent.where + ".semanticLabel_META", "expected a string");
    ent.label = l->get<std::string>();
    if (ent.label.size() > 64) ent.label.resize(64);
  }
  ent.where += " (" + (ent.label.empty() ? std::string("unlabelled") : ent.label) +
               (short_uuid(e).empty() ? "" : " " + short_uuid(e)) + ")";
  const bool has_mesh = e.contains("triangleMesh_META");
  if (ent.label == "GLOBAL_MESH" && !has_mesh) return r.fail(ent.where, "a room mesh without \"triangleMesh_META\"");
  const Kind* kind = nullptr;
  for (const Kind& k : kKinds)
    if (ent.label == k.capture) kind = &k;
  // Unknown labels, and known ones without bounds, are passed over rather than refused. This comes
  // before the pose is read, so a missing pose does not matter for them.
  if (!has_mesh && !(kind && e.contains("bounded2D_META"))) return std::nullopt;  // shown by the mesh, if at all
  if (auto err = r.pose(e, ent)) return err;
  // A mesh takes precedence: an entity that also has bounds adds no plane or frame.
  if (has_mesh) return read_mesh(r, e, ent, room.mesh);
  // `kind` is not null here, since an entity without a mesh gets past the test above only with a
  // known kind.
  return read_bounded(r, e, ent, *kind, room, out);
}

// Frames onto the wall they are set in: parallel, near, and over it. Answers the window
// area each plane carries.
std::vector<float> set_frames_into_walls(Room& room, const std::vector<Frame>& frames, std::string_view source) {
  std::vector<float> window_area(room.planes.size(), 0);
  std::map<std::string, int> region_counts;
  for (const Frame& f : frames) {
    int best = -1;
    // Starting at the reach lets one strict comparison do two jobs: refuse walls that are too far
    // away and keep the nearest of the rest.
    float best_d = kFrameReach;
    for (std::size_t k = 0; k < room.planes.size(); ++k) {
      const RoomPlane& w = room.planes[k];
      if (w.label != "wall") continue;
      Vec3 wn = w.pose.up();
      // The sign is ignored, so a frame may face either way. The limit of 0.9 allows about 26
      // degrees between the two.
      if (std::abs(glm::dot(wn, f.rect.normal)) < kFrameParallel) continue;
      float d = std::abs(glm::dot(f.rect.centre - w.pose.position, wn));
      Vec3 l = w.pose.to_local(f.rect.centre);
      // The wall's bounding rectangle in its own axes, where the y of these 2D values holds local
      // z. Only the frame's centre must fall inside, with 5 cm to spare on each side.
      Vec2 lo(1e30f), hi(-1e30f);
      for (Vec2 v : w.outline) lo = glm::min(lo, v), hi = glm::max(hi, v);
      if (l.x < lo.x - 0.05f || l.x > hi.x + 0.05f || l.z < lo.y - 0.05f || l.z > hi.y + 0.05f) continue;
      if (d < best_d) best_d = d, best = static_cast<int>(k);
    }
    if (best < 0) {
      // A frame without a wall costs only itself: it is logged, and the room still loads.
      log_warning(std::string(source) + ": " + f.where + ": no wall within " + std::to_string(kFrameReach).substr(0, 3) +
                  " m carries this frame; left out");
      continue;
    }
    const RoomPlane& w = room.planes[static_cast<std::size_t>(best)];
    RoomRegion g;
    g.kind = f.kind;
    // Numbered by kind across the whole room, counting only frames that found a wall.
    g.name = f.kind + "_" + std::to_string(++region_counts[f.kind]);
    g.plane = w.id;
    for (const Vec3& c : f.rect.corners) {
      // Dropping local y presses the frame flat onto the wall; the distance lost is kept in
      // `depth`.
      Vec3 l = w.pose.to_local(c);
      g.outline.emplace_back(l.x, l.z);
    }
    // Positive when the frame sits behind the wall's face: a centre 0.1 m against the normal gives
    // a depth of 0.1.
    g.depth = -glm::dot(f.rect.centre - w.pose.position, w.pose.up());
    g.color = f.kind == "window" ? Color{0.66f, 0.80f, 0.90f, 1} : Color{0.55f, 0.42f, 0.32f, 1};
    // Doors are left out, so that only windows draw the default camera.
    if (f.kind == "window") window_area[static_cast<std::size_t>(best)] += f.rect.area;
    room.regions.push_back(std::move(g));
  }
  return window_area;
}

// Feature points on what can be detected, about eight a square metre.
void scatter_feature_points(Room& room) {
  std::uint64_t seed = 1;
  for (const RoomPlane& p : room.planes) {
    // Advanced for skipped planes too, so a plane's seed depends on its place in the list and not
    // on the alignment of those before it.
    ++seed;
    if (p.alignment != PlaneAlignment::horizontal_up && p.alignment != PlaneAlignment::vertical) continue;
    // The outline may run either way round, which decides the sign of the area.
    float area = std::abs(polygon_signed_area(p.outline));
    // 10 square metres get 80 points. The clamp gives a 0.5 square metre table 8 instead of 4, and
    // holds a 30 square metre floor to 160.
    auto count = static_cast<std::size_t>(std::clamp(area * 8.0f, 8.0f, 160.0f));
    room.point_clouds.push_back({p.id + "_points", scatter_on_plane(p, count, seed)});
  }
}

// The camera: the middle of the floor at eye height, facing the most interesting wall (the
// most window, then the largest).
void place_default_camera(Room& room, const std::vector<float>& window_area, const std::vector<float>& areas) {
  const RoomPlane* floor = room.find_plane("floor");
  // Without a floor, the camera stands at eye height above the origin.
  Vec3 eye = floor ? floor->pose.position + Vec3(0, kEyeHeight, 0) : Vec3(0, kEyeHeight, 0);
  int look = -1;
  float score = -1;
  for (std::size_t k = 0; k < room.planes.size(); ++k) {
    if (room.planes[k].label != "wall") continue;
    // The factor lets windows outweigh size: an 8 square metre wall with 1.5 of window scores
    // 1508, a bare one of 20 only 20.
    float s = window_area[k] * 1000 + areas[k];
    // Scores are not negative, so the first wall always beats the starting -1. On a tie the
    // earlier wall stays.
    if (s > score) score = s, look = static_cast<int>(k);
  }
  room.default_camera.position = eye;
  room.default_camera.target = look >= 0 ? room.planes[static_cast<std::size_t>(look)].pose.position
                                         : eye + Vec3(0, 0, 1);
  // Raises or lowers the target to eye height, so the camera looks level whatever the wall's
  // centre height.
  room.default_camera.target.y = eye.y;
  // Levelling can leave the target almost on the eye, which gives no usable direction, so it falls
  // back to straight ahead along +Z.
  if (glm::length(room.default_camera.target - eye) < 0.1f) room.default_camera.target = eye + Vec3(0, 0, 1);
  room.default_camera.fov_y = 60;
}

}  // namespace

// Reads all entities first, then does what needs them together: frames need the complete list of
// walls, and the camera needs the window areas found while placing them. The first error ends the
// reading and no partial room is returned, while entities of unknown kinds and frames without a
// wall do not count as errors.
Result<Room> parse_captured_room(std::string_view text, std::string_view source, const CaptureLimits& limits) {
  Reader r(source, limits);
  auto doc = parse_capture_json(text, source, limits);
  if (!doc) return doc.error();
  if (!doc->is_object()) return r.fail("(root)", "expected an object");
  auto list = doc->find("spatialEntities");
  if (list == doc->end() || !list->is_array()) return r.fail("spatialEntities", "expected an array");
  // Refused before any entity is read, so an oversized list costs no more than its parse.
  if (list->size() > limits.max_entities)
    return r.fail("spatialEntities", std::to_string(list->size()) + " entities, more than " +
                                         std::to_string(limits.max_entities));
  Room room;
  room.name = room_name(source);
  Entities entities;
  for (std::size_t i = 0; i < list->size(); ++i)
    if (auto err = read_entity(r, (*list)[i], i, room, entities)) return *err;
  // Skipped without a mesh, since a bounding box of no vertices has no middle.
  if (!room.mesh.empty()) finish_mesh(room.mesh);
  const std::vector<float> window_area = set_frames_into_walls(room, entities.frames, source);
  scatter_feature_points(room);
  place_default_camera(room, window_area, entities.areas);
  return room;
}

}  // namespace sv
