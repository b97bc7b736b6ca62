// The room file reader; nlohmann/json stays in this file.
#include "engine/ar/room.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/ar/captured_room.h"
#include "engine/ar/polygon.h"

namespace sv {
namespace {

using Json = nlohmann::json;

constexpr int kMaxDepth = 64;
// Upper bound on the count of one scatter entry, checked before any points are generated.
constexpr std::size_t kMaxScatter = 100000;

// Rejects nesting deeper than kMaxDepth before the recursive parser sees it.
bool depth_ok(std::string_view text) {
  int depth = 0;
  // Brackets inside strings must not count towards the depth, and an escaped quote must not end
  // the string, so both states are tracked.
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return false;
    } else if (c == ']' || c == '}') --depth;
  }
  return true;
}

// Reads values and says where a bad one is: "<source>: planes[2].outline: ...".
class Reader {
 public:
  // Keeps a view, not a copy, so the source text must outlive the reader.
  explicit Reader(std::string_view source) : source_(source) {}

  // The kind is invalid because the JSON itself was well formed and a value in it does not fit;
  // syntax and depth errors use ErrorKind::parse instead.
  Error fail(const std::string& where, const std::string& what) const {
    return make_error(ErrorKind::invalid, std::string(source_) + ": " + where + ": " + what);
  }

  // The range is checked as a double, before narrowing to float. On failure out is left untouched,
  // so an optional field keeps its default up to the point where the caller reports the error.
  bool number(const Json& j, float& out) const {
    if (!j.is_number()) return false;
    double d = j.get<double>();
    if (!std::isfinite(d) || std::abs(d) > 1e6) return false;
    out = static_cast<float>(d);
    return true;
  }

  // Components are written as they are read, so a failure at the third leaves the first two
  // changed. Callers must drop the value when an error comes back.
  std::optional<Error> vec3(const Json& j, const std::string& where, Vec3& out) const {
    if (!j.is_array() || j.size() != 3) return fail(where, "expected [x, y, z]");
    for (int i = 0; i < 3; ++i)
      if (!number(j[i], out[i])) return fail(where, "expected [x, y, z] of finite numbers");
    return std::nullopt;
  }

  std::optional<Error> vec2(const Json& j, const std::string& where, Vec2& out) const {
    if (!j.is_array() || j.size() != 2) return fail(where, "expected [x, z]");
    for (int i = 0; i < 2; ++i)
      if (!number(j[i], out[i])) return fail(where, "expected [x, z] of finite numbers");
    return std::nullopt;
  }

  // Replaces whatever was in out. The simplicity test comes last because it needs the complete
  // point list; triangulation and scattering can then rely on at least 3 points and a real area.
  std::optional<Error> outline(const Json& j, const std::string& where, std::vector<Vec2>& out) const {
    if (!j.is_array() || j.size() < 3) return fail(where, "expected an array of at least 3 [x, z] points");
    out.clear();
    for (std::size_t i = 0; i < j.size(); ++i) {
      Vec2 p;
      if (auto e = vec2(j[i], where + "[" + std::to_string(i) + "]", p)) return e;
      out.push_back(p);
    }
    if (!polygon_is_simple(out)) return fail(where, "not a simple polygon (edges cross or touch, or no area)");
    return std::nullopt;
  }

  std::optional<Error> color(const Json& j, const std::string& where, Color& out) const {
    if (j.is_string()) {
      const std::string& s = j.get_ref<const std::string&>();
      auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
      };
      // The length is settled here so that the loop below can read digits in pairs without running
      // past the end.
      if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return fail(where, "expected \"#RRGGBB\" or \"#RRGGBBAA\"");
      float ch[4] = {1, 1, 1, 1};
      // k steps over digit pairs after the '#': 0, 2, 4 for seven characters, and 6 as well for
      // nine. "#FF8000" gives 1, 128/255 (about 0.502) and 0, with alpha left at 1.
      for (std::size_t k = 0; k + 1 < s.size(); k += 2) {
        int hi = hex(s[k + 1]), lo = hex(s[k + 2]);
        if (hi < 0 || lo < 0) return fail(where, "bad hex digit in colour");
        ch[k / 2] = static_cast<float>(hi * 16 + lo) / 255.0f;
      }
      out = {ch[0], ch[1], ch[2], ch[3]};
      return std::nullopt;
    }
    // With three channels the fourth keeps its initial 1, so the colour is opaque.
    if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
      float ch[4] = {1, 1, 1, 1};
      for (std::size_t k = 0; k < j.size(); ++k)
        if (!number(j[k], ch[k]) || ch[k] < 0 || ch[k] > 1) return fail(where, "colour channels must be 0 to 1");
      out = {ch[0], ch[1], ch[2], ch[3]};
      return std::nullopt;
    }
    return fail(where, "expected \"#RRGGBB\" or [r, g, b(, a)]");
  }

 private:
  std::string_view source_;
};

std::string at(std::string_view list, std::size_t i) {
  return std::string(list) + "[" + std::to_string(i) + "]";
}

// Deterministic scatter so a room always shows the same points.
struct Lcg {
  std::uint64_t s;
  float next() {
    // Unsigned overflow wraps modulo 2^64, which is the modulus this generator relies on.
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    // Takes the top 24 bits, as the low bits of such a generator repeat with short periods. A
    // float holds 24 bits exactly, so the result is at least 0 and stays below 1.
    return static_cast<float>((s >> 40) & 0xFFFFFF) / static_cast<float>(0x1000000);
  }
};

// Fills p step by step and stops at the first bad value, so p may be half filled on error;
// parse_room adds it to the room only on success.
std::optional<Error> read_plane(const Reader& r, const Json& j, const std::string& where, RoomPlane& p) {
  if (!j.is_object()) return r.fail(where, "expected an object");
  auto id = j.find("id");
  if (id == j.end() || !id->is_string() || id->get_ref<const std::string&>().empty())
    return r.fail(where + ".id", "expected a non-empty string");
  p.id = id->get<std::string>();
  // From here on errors give the id as well as the index, for example planes[2] ("table").
  std::string here = where + " (\"" + p.id + "\")";

  auto al = j.find("alignment");
  if (al == j.end() || !al->is_number_integer() || !plane_alignment_from_int(al->get<std::int64_t>(), p.alignment))
    return r.fail(here + ".alignment", "expected 100 (horizontal up), 200 (vertical), 101, 300 or 0");

  auto pos = j.find("position");
  if (pos == j.end()) return r.fail(here + ".position", "missing");
  if (auto e = r.vec3(*pos, here + ".position", p.pose.position)) return e;

  auto rot = j.find("rotation");
  auto nor = j.find("normal");
  if (rot != j.end() && nor != j.end()) return r.fail(here, "give either \"rotation\" or \"normal\", not both");
  if (rot != j.end()) {
    Vec3 euler;
    if (auto e = r.vec3(*rot, here + ".rotation", euler)) return e;
    p.pose.rotation = quat_from_euler(euler);
  } else if (nor != j.end()) {
    Vec3 n;
    if (auto e = r.vec3(*nor, here + ".normal", n)) return e;
    // Compares the squared length, so a normal shorter than 0.0001 is refused. Normalising a zero
    // vector would divide by zero.
    if (glm::dot(n, n) < 1e-8f) return r.fail(here + ".normal", "must not be zero");
    p.pose.rotation = plane_rotation_from_normal(n);
  } else {
    return r.fail(here, "missing \"rotation\" or \"normal\"");
  }

  auto out = j.find("outline");
  if (out == j.end()) return r.fail(here + ".outline", "missing");
  if (auto e = r.outline(*out, here + ".outline", p.outline)) return e;

  // Delay, colour and label are optional; a missing key leaves the default of RoomPlane in place.
  if (auto d = j.find("delay"); d != j.end()) {
    if (!r.number(*d, p.delay) || p.delay < 0) return r.fail(here + ".delay", "expected seconds >= 0");
  }
  if (auto c = j.find("color"); c != j.end())
    if (auto e = r.color(*c, here + ".color", p.color)) return e;
  if (auto l = j.find("label"); l != j.end()) {
    if (!l->is_string()) return r.fail(here + ".label", "expected a string");
    p.label = l->get<std::string>();
  }
  return std::nullopt;
}

// Points can be listed, scattered over a plane, or both, in which case the scattered ones are
// appended. The planes must already be in the room, since a scatter names its plane by id.
std::optional<Error> read_cloud(const Reader& r, const Json& j, const std::string& where, const Room& room,
                                RoomPointCloud& c) {
  if (!j.is_object()) return r.fail(where, "expected an object");
  auto id = j.find("id");
  if (id == j.end() || !id->is_string() || id->get_ref<const std::string&>().empty())
    return r.fail(where + ".id", "expected a non-empty string");
  c.id = id->get<std::string>();
  std::string here = where + " (\"" + c.id + "\")";

  if (auto pts = j.find("points"); pts != j.end()) {
    if (!pts->is_array()) return r.fail(here + ".points", "expected an array of [x, y, z]");
    for (std::size_t i = 0; i < pts->size(); ++i) {
      Vec3 v;
      if (auto e = r.vec3((*pts)[i], at(here + ".points", i), v)) return e;
      c.points.push_back(v);
    }
  }
  if (auto sc = j.find("scatter"); sc != j.end()) {
    std::string sw = here + ".scatter";
    if (!sc->is_object()) return r.fail(sw, "expected { \"plane\", \"count\", \"seed\" }");
    auto pl = sc->find("plane");
    if (pl == sc->end() || !pl->is_string()) return r.fail(sw + ".plane", "expected a plane id");
    const RoomPlane* plane = room.find_plane(pl->get_ref<const std::string&>());
    if (!plane) return r.fail(sw + ".plane", "no plane \"" + pl->get<std::string>() + "\"");
    auto cnt = sc->find("count");
    // The parser stores whole numbers without a minus sign as unsigned, so -5 and 5.0 are both
    // refused here. The limit is tested on 64 bits, before the conversion to size_t.
    if (cnt == sc->end() || !cnt->is_number_unsigned() || cnt->get<std::uint64_t>() > kMaxScatter)
      return r.fail(sw + ".count", "expected a whole number up to " + std::to_string(kMaxScatter));
    std::uint64_t seed = 1;
    if (auto sd = sc->find("seed"); sd != sc->end()) {
      if (!sd->is_number_unsigned()) return r.fail(sw + ".seed", "expected a whole number");
      seed = sd->get<std::uint64_t>();
    }
    // Points sit a hair off the surface, as real feature points do; keeps them unoccluded
    // by their own plane.
    float lift = 0.005f;
    if (auto lf = sc->find("lift"); lf != sc->end())
      if (!r.number(*lf, lift)) return r.fail(sw + ".lift", "expected metres");
    // May return fewer points than asked for when the outline fills little of its bounding box.
    std::vector<Vec3> pts = scatter_on_plane(*plane, cnt->get<std::size_t>(), seed, lift);
    c.points.insert(c.points.end(), pts.begin(), pts.end());
  }
  return std::nullopt;
}

// The camera a room opens with, and north: along the floor from the camera to its target
// unless the room says otherwise.
std::optional<Error> read_view(const Reader& r, const Json& doc, Room& room) {
  // Each field is optional and overrides just its own default, so a file may give a position and
  // keep the default target.
  if (auto cam = doc.find("default_camera"); cam != doc.end()) {
    if (!cam->is_object()) return r.fail("default_camera", "expected an object");
    if (auto p = cam->find("position"); p != cam->end())
      if (auto e = r.vec3(*p, "default_camera.position", room.default_camera.position)) return e;
    if (auto t = cam->find("target"); t != cam->end())
      if (auto e = r.vec3(*t, "default_camera.target", room.default_camera.target)) return e;
    if (auto f = cam->find("fov"); f != cam->end())
      if (!r.number(*f, room.default_camera.fov_y) || room.default_camera.fov_y < 1 || room.default_camera.fov_y > 179)
        return r.fail("default_camera.fov", "expected degrees between 1 and 179");
    // Tested after the defaults are merged in, because a given position can coincide with a
    // default target. The view direction would then have no length.
    Vec3 d = room.default_camera.target - room.default_camera.position;
    if (glm::dot(d, d) < 1e-8f) return r.fail("default_camera", "target equals position");
  }
  {
    const Vec3 d = room.default_camera.target - room.default_camera.position;
    // A camera looking straight up or down has no direction along the floor, so north keeps its
    // default. Otherwise height is dropped: an offset of (3, -1, 4) gives north (0.6, 0, 0.8).
    if (d.x * d.x + d.z * d.z > 1e-8f) room.north = glm::normalize(Vec3(d.x, 0, d.z));
  }
  // Comes after the camera so that an explicit north replaces the derived one. Here a vertical
  // vector is an error, as the file asked for a direction it does not give.
  if (auto n = doc.find("north"); n != doc.end()) {
    Vec3 v{0};
    if (auto e = r.vec3(*n, "north", v)) return e;
    if (v.x * v.x + v.z * v.z < 1e-8f) return r.fail("north", "expected a direction along the floor");
    room.north = glm::normalize(Vec3(v.x, 0, v.z));
  }
  return std::nullopt;
}

// A window or door on one of the room's planes (read before the regions).
std::optional<Error> read_region(const Reader& r, const Json& j, const std::string& where, const Room& room,
                                 RoomRegion& g) {
  if (!j.is_object()) return r.fail(where, "expected an object");
  if (auto n = j.find("name"); n != j.end() && n->is_string()) g.name = n->get<std::string>();
  if (auto k = j.find("kind"); k != j.end()) {
    // An empty kind is accepted, the same as naming no particular kind.
    if (!k->is_string() || (*k != "window" && *k != "door" && *k != ""))
      return r.fail(where + ".kind", "expected \"window\", \"door\" or \"\"");
    g.kind = k->get<std::string>();
  }
  auto pl = j.find("plane");
  if (pl == j.end() || !pl->is_string()) return r.fail(where + ".plane", "expected a plane id");
  g.plane = pl->get<std::string>();
  // Checked now so that a region in a parsed room refers to a plane that exists; the region stores
  // the id, not a pointer.
  if (!room.find_plane(g.plane)) return r.fail(where + ".plane", "no plane \"" + g.plane + "\"");
  auto out = j.find("outline");
  if (out == j.end()) return r.fail(where + ".outline", "missing");
  if (auto e = r.outline(*out, where + ".outline", g.outline)) return e;
  if (auto c = j.find("color"); c != j.end())
    if (auto e = r.color(*c, where + ".color", g.color)) return e;
  return std::nullopt;
}

}  // namespace

// Searches linearly and returns the first match, or null for an unknown id. The pointer refers
// into planes, so adding or removing planes can invalidate it.
const RoomPlane* Room::find_plane(std::string_view id) const {
  for (const RoomPlane& p : planes)
    if (p.id == id) return &p;
  return nullptr;
}

// Rejection sampling: draws points in the bounding box of the outline and keeps those inside it,
// which spreads them evenly over concave shapes too. An outline with fewer than 3 points gives an
// empty result.
std::vector<Vec3> scatter_on_plane(const RoomPlane& plane, std::size_t count, std::uint64_t seed, float lift) {
  std::vector<Vec3> out;
  if (plane.outline.size() < 3) return out;
  Vec2 lo(1e30f), hi(-1e30f);
  for (Vec2 v : plane.outline) lo = glm::min(lo, v), hi = glm::max(hi, v);
  Lcg rng{seed * 2654435761ull + 12345};
  // The cap guarantees an end for thin outlines. For a count of 100 it allows 6400 draws; an
  // outline filling half its box needs about 200, while one filling under 1/64 will probably come
  // up short.
  for (std::size_t tries = 0; out.size() < count && tries < count * 64; ++tries) {
    Vec2 q(lo.x + (hi.x - lo.x) * rng.next(), lo.y + (hi.y - lo.y) * rng.next());
    if (!point_in_polygon(q, plane.outline)) continue;
    // Outline coordinates are the local X and Z of the plane, and local Y is its normal, so lift
    // moves the point off the surface.
    out.push_back(plane.pose.to_world(Vec3(q.x, lift, q.y)));
  }
  return out;
}

// Builds a rotation whose local Y is the normal and whose local Z points as nearly to world up as
// the plane allows, so outlines on a wall stand upright. The normal need not have unit length but
// must not be zero.
Quat plane_rotation_from_normal(Vec3 normal) {
  Vec3 up = glm::normalize(normal);
  Vec3 world_up(0, 1, 0);
  // Removes the part of world up that runs along the normal, leaving the part that lies in the
  // plane.
  Vec3 f = world_up - up * glm::dot(world_up, up);
  // For a floor or ceiling nothing is left of world up, so world Z takes its place. A normal of
  // (0, 1, 0) then gives X, Y and Z unchanged, the identity rotation.
  if (glm::dot(f, f) < 1e-6f) f = Vec3(0, 0, 1) - up * glm::dot(Vec3(0, 0, 1), up);  // horizontal plane
  f = glm::normalize(f);
  // The order of the cross product makes r, up, f a right-handed set, which quat_cast needs:
  // swapped, the matrix would be a reflection. A normal of (0, 0, 1) gives f = (0, 1, 0) and r =
  // (-1, 0, 0).
  Vec3 r = glm::cross(up, f);
  return glm::normalize(glm::quat_cast(glm::mat3(r, up, f)));
}

// Stops at the first error and returns it in place of a room, so callers never get a partly read
// one. Planes are read before regions and point clouds, as both look planes up by id.
Result<Room> parse_room(std::string_view text, std::string_view source) {
  if (!depth_ok(text))
    return make_error(ErrorKind::parse, std::string(source) + ": nested deeper than " + std::to_string(kMaxDepth));
  Json doc;
  // The parser reports errors by throwing; they are turned into a Result here so that no JSON
  // exception leaves through this call.
  try {
    doc = Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {  // syntax, and numbers out of range ("1e400")
    return make_error(ErrorKind::parse, std::string(source) + ": " + e.what());
  }
  Reader r(source);
  if (!doc.is_object()) return r.fail("(root)", "expected an object");

  Room room;
  if (auto n = doc.find("name"); n != doc.end()) {
    if (!n->is_string()) return r.fail("name", "expected a string");
    room.name = n->get<std::string>();
  }

  if (auto e = read_view(r, doc, room)) return *e;

  auto planes = doc.find("planes");
  // The planes key is required, but its array may be empty.
  if (planes == doc.end() || !planes->is_array()) return r.fail("planes", "expected an array");
  // Shared by planes and point clouds, so a cloud may not reuse the id of a plane either.
  std::set<std::string, std::less<>> ids;
  for (std::size_t i = 0; i < planes->size(); ++i) {
    RoomPlane p;
    if (auto e = read_plane(r, (*planes)[i], at("planes", i), p)) return *e;
    // Must come before the move below, which empties p.id.
    if (!ids.insert(p.id).second) return r.fail(at("planes", i) + ".id", "duplicate id \"" + p.id + "\"");
    room.planes.push_back(std::move(p));
  }

  if (auto regs = doc.find("regions"); regs != doc.end()) {
    if (!regs->is_array()) return r.fail("regions", "expected an array");
    for (std::size_t i = 0; i < regs->size(); ++i) {
      RoomRegion g;
      if (auto e = read_region(r, (*regs)[i], at("regions", i), room, g)) return *e;
      room.regions.push_back(std::move(g));
    }
  }

  if (auto clouds = doc.find("point_clouds"); clouds != doc.end()) {
    if (!clouds->is_array()) return r.fail("point_clouds", "expected an array");
    for (std::size_t i = 0; i < clouds->size(); ++i) {
      RoomPointCloud c;
      if (auto e = read_cloud(r, (*clouds)[i], at("point_clouds", i), room, c)) return *e;
      if (!ids.insert(c.id).second) return r.fail(at("point_clouds", i) + ".id", "duplicate id \"" + c.id + "\"");
      room.point_clouds.push_back(std::move(c));
    }
  }
  return room;
}

Result<Room> load_room_file(const std::string& path) {
  // Binary mode keeps the bytes as stored, with no newline translation, so offsets in parser
  // messages match the file.
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error(ErrorKind::io, path + ": cannot open room file");
  std::ostringstream ss;
  ss << in.rdbuf();
  // Tells a failed read apart from the normal end of the file; otherwise a cut-off text would
  // surface as a misleading syntax error.
  if (in.bad()) return make_error(ErrorKind::io, path + ": read failed");
  std::string text = ss.str();
  // Both formats come in through this one call, so the choice rests on the content and not on the
  // file name. The path serves as the source name in error messages.
  if (looks_captured(text)) return parse_captured_room(text, path);
  return parse_room(text, path);
}

}  // namespace sv
