/*
 * Compiles JSON descriptions of models into glb bundles and publishes them by folder. load_model
 * reads a file and parse_model hands it to a Parser, which generates the pixels and box geometry
 * itself and turns names into indices into the lists of its BundleSource. Its sections are
 * therefore read in a fixed order: textures, materials, meshes, nodes, then the components, each
 * looking up names recorded earlier. build_all writes every model as a glb, reads it back, stores
 * it if its bytes changed, and finishes each folder with its manifest.
 */
#include "tools/bundle-build/model_source.h"

#include <algorithm>
#include <map>
#include <set>

#include "engine/assets/files.h"
#include "engine/assets/manifest.h"
#include "engine/assets/safe_name.h"
#include "engine/render/image.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace sv::bundle_build {
namespace {

using Json = nlohmann::json;

// Parses one description and is then used up, because parse() moves the result out. The members
// are filled step by step: out_ collects the bundle while the maps remember at which index each
// named thing was stored.
class Parser {
 public:
  // The source name is kept as a view, so its characters must outlive the parser.
  Parser(std::string name, std::string_view source) : source_(source) { out_.name = std::move(name); }

  // The order of the calls matters: materials look up textures, and nodes look up meshes and
  // materials. The first failure is returned at once.
  Result<ModelBundle> parse(const Json& d) {
    if (!d.is_object()) return fail("", "the description must be a JSON object");
    if (auto ok = dependencies(d); !ok) return ok.error();
    if (auto ok = textures(d); !ok) return ok.error();
    if (auto ok = materials(d); !ok) return ok.error();
    if (auto ok = meshes(d); !ok) return ok.error();
    // Assets and templates are read by the same code and share one node list, with the nodes of
    // the assets first. Only the indices of the roots go into separate lists.
    for (const char* key : {"assets", "templates"}) {
      auto it = d.find(key);
      if (it == d.end()) continue;
      if (!it->is_array()) return fail(key, "must be a list of nodes");
      auto& roots = std::string_view(key) == "assets" ? out_.source.assets : out_.source.templates;
      for (std::size_t i = 0; i < it->size(); ++i) {
        // The second argument is for error messages, such as "assets[0]"; the empty parent path
        // makes a root's path just its name.
        auto n = node((*it)[i], std::string(key) + "[" + std::to_string(i) + "]", "");
        if (!n) return n.error();
        roots.push_back(*n);
      }
    }
    if (out_.source.assets.empty()) return fail("assets", "a bundle needs at least one asset");
    // Components last: their references may name any node of the bundle.
    for (auto& [index, where, list] : components_) {
      Json resolved = Json::array();
      for (std::size_t i = 0; i < list.size(); ++i) {
        const Json& c = list[i];
        const std::string at = where + ".components[" + std::to_string(i) + "]";
        if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
          return fail(at, "a component needs a \"type\"");
        // The component is copied whole and only "fields" is replaced, so its other keys reach the
        // bundle as written.
        Json out = c;
        if (auto f = c.find("fields"); f != c.end()) {
          auto fields = references(*f, at + ".fields");
          if (!fields) return fields.error();
          out["fields"] = std::move(*fields);
        }
        resolved.push_back(std::move(out));
      }
      // A node without tag or active has no extras object yet and gets one here; otherwise the
      // components join the values that node() stored.
      Json& extras = out_.source.nodes[static_cast<std::size_t>(index)].extras;
      if (!extras.is_object()) extras = Json::object();
      extras["components"] = std::move(resolved);
    }
    out_.source.generator = "shadeview bundle-build";
    // A member is not moved on return by itself, so without std::move the whole bundle would be
    // copied.
    return std::move(out_);
  }

 private:
  // Builds messages like "sofa.json: meshes.seat.uvScale: must be positive". An empty where drops
  // the middle part, for errors about the description as a whole.
  Error fail(const std::string& where, const std::string& what) const {
    return make_error(ErrorKind::parse, std::string(source_) + (where.empty() ? "" : ": " + where) + ": " + what);
  }

  // Demands exactly n numbers. On failure out may already be partly filled, so callers must not
  // use it then.
  static bool floats(const Json& j, float* out, std::size_t n) {
    if (!j.is_array() || j.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!j[i].is_number()) return false;
      out[i] = j[i].get<float>();
    }
    return true;
  }

  // Only a missing key gives the fallback. A key that is there with the wrong length or type is an
  // error, so a mistyped value does not quietly turn into the default.
  template <class V>
  Result<V> vec(const Json& obj, const char* key, V fallback, const std::string& where) const {
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    V v;
    if (!floats(*it, &v[0], static_cast<std::size_t>(V::length())))
      return fail(where + "." + key, "expected " + std::to_string(V::length()) + " numbers");
    return v;
  }

  // Whole numbers are accepted as well as fractions; the fallback follows the same rule as in
  // vec().
  Result<float> number(const Json& obj, const char* key, float fallback, const std::string& where) const {
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    if (!it->is_number()) return fail(where + "." + key, "expected a number");
    return it->get<float>();
  }

  Result<void> dependencies(const Json& d) {
    auto it = d.find("dependencies");
    if (it == d.end()) return {};
    if (!it->is_array()) return fail("dependencies", "must be a list of bundle names");
    for (const auto& dep : *it) {
      if (!dep.is_string()) return fail("dependencies", "must be a list of bundle names");
      if (auto ok = check_name(dep.get<std::string>(), "dependency name"); !ok)
        return fail("dependencies", ok.error().message);
      out_.dependencies.push_back(dep.get<std::string>());
    }
    return {};
  }

  // Generates each texture's pixels from a palette, a pattern and a stripe width. The JSON object
  // iterates in key order, so the indices follow the sorted names, not their order in the file.
  Result<void> textures(const Json& d) {
    auto it = d.find("textures");
    if (it == d.end()) return {};
    if (!it->is_object()) return fail("textures", "must be an object of named textures");
    for (const auto& [name, t] : it->items()) {
      const std::string where = "textures." + name;
      if (!t.is_object()) return fail(where, "must be an object");
      int w = 64, h = 64;
      if (auto s = t.find("size"); s != t.end()) {
        if (!s->is_array() || s->size() != 2 || !(*s)[0].is_number_integer() || !(*s)[1].is_number_integer())
          return fail(where + ".size", "expected two whole numbers");
        w = (*s)[0].get<int>();
        h = (*s)[1].get<int>();
      }
      // Checked before the image is allocated.
      if (w < 1 || h < 1 || w > 4096 || h > 4096) return fail(where + ".size", "must be 1..4096 pixels each way");
      std::vector<Vec4> colors;
      if (auto c = t.find("colors"); c != t.end()) {
        if (!c->is_array() || c->empty()) return fail(where + ".colors", "expected a list of RGBA colours");
        for (const auto& cj : *c) {
          Vec4 v;
          if (!floats(cj, &v.x, 4)) return fail(where + ".colors", "expected a list of RGBA colours");
          // Keeps the channels in 0..1, which the conversion to bytes further down relies on.
          colors.push_back(glm::clamp(v, Vec4(0), Vec4(1)));
        }
      } else {
        colors.push_back(Vec4(1));
      }
      std::string pattern = "solid";
      if (auto p = t.find("pattern"); p != t.end()) {
        if (!p->is_string()) return fail(where + ".pattern", "expected a name");
        pattern = p->get<std::string>();
      }
      int stripe = 8;
      if (auto st = t.find("stripe"); st != t.end()) {
        if (!st->is_number_integer()) return fail(where + ".stripe", "expected a whole number of pixels");
        stripe = st->get<int>();
      }
      // The pattern code divides by stripe, so zero has to be refused even for textures that end
      // up solid.
      if (stripe < 1) return fail(where + ".stripe", "must be at least 1 pixel");
      auto image = std::make_shared<Image>(w, h);
      // Both sizes are at least 1, so the loop body runs at least once and an unknown pattern name
      // is always noticed.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // k counts stripes from the image's origin. With a stripe of 8, the checker pattern at x
          // = 10, y = 20 gives 1 + 2 = 3, which is colour 1 of a two-colour palette.
          std::size_t k = 0;
          if (pattern == "stripes") k = static_cast<std::size_t>(x / stripe);
          else if (pattern == "hstripes") k = static_cast<std::size_t>(y / stripe);
          else if (pattern == "checker") k = static_cast<std::size_t>(x / stripe + y / stripe);
          else if (pattern != "solid") return fail(where + ".pattern", "unknown pattern \"" + pattern + "\"");
          // The palette repeats once k passes its end, and solid stays at colour 0. The palette
          // has at least one entry, because a missing list becomes a single white.
          const Vec4 c = colors[k % colors.size()];
          std::uint8_t* p = image->at(x, y);
          // Adding 0.5 rounds to the nearest byte instead of cutting off: 0.5 gives 128, and 1
          // gives 255.5, which is stored as 255.
          for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(c[i] * 255.0f + 0.5f);
        }
      auto tex = std::make_shared<Texture>();
      tex->name = name;
      tex->image = std::move(image);
      if (auto r = t.find("repeat"); r != t.end()) {
        if (!r->is_boolean()) return fail(where + ".repeat", "expected true or false");
        tex->repeat = r->get<bool>();
      }
      // The size before push_back is the index the new texture will have. Materials, meshes and
      // nodes are numbered in the same way.
      textures_[name] = static_cast<int>(out_.source.textures.size());
      out_.source.textures.push_back(std::move(tex));
    }
    return {};
  }

  Result<void> materials(const Json& d) {
    auto it = d.find("materials");
    if (it == d.end()) return {};
    if (!it->is_object()) return fail("materials", "must be an object of named materials");
    for (const auto& [name, m] : it->items()) {
      Json j = m;
      if (!j.is_object()) return fail("materials." + name, "must be an object");
      // The key of the entry is the name that counts; a "name" written inside the object is
      // overwritten.
      j["name"] = name;
      // Finds textures by the names that textures() recorded, and gives material_from_json a null
      // pointer for an unknown one.
      auto lookup = [this](std::string_view tex) -> std::shared_ptr<Texture> {
        auto t = textures_.find(std::string(tex));
        return t == textures_.end() ? nullptr : out_.source.textures[static_cast<std::size_t>(t->second)];
      };
      auto mat = material_from_json(j, lookup);
      if (!mat) return fail("materials." + name, mat.error().message);
      materials_[name] = static_cast<int>(out_.source.materials.size());
      out_.source.materials.push_back(std::move(*mat));
    }
    return {};
  }

  // positions, normals and uvs run in parallel, one entry per vertex, and indices points into
  // them. The boxes of a mesh are all appended to one Geometry.
  struct Geometry {
    std::vector<Vec3> positions, normals;
    std::vector<Vec2> uvs;
    std::vector<std::uint32_t> indices;
  };

  // One face of a box: cross(u, v) == -n, so (0, 3, 2) (0, 2, 1) wind clockwise from outside.
  static void face(Geometry& g, Vec3 c, Vec3 n, Vec3 u, Vec3 v, float hu, float hv, float uv_scale) {
    // Taken before the corners are added, so it is the index of this face's first vertex. For the
    // second face it is 4, and the indices become 4, 7, 6, 4, 6, 5.
    const auto b = static_cast<std::uint32_t>(g.positions.size());
    // The corners go round the face: low u and low v, high u, both high, then high v alone. The
    // index pattern below depends on this order.
    const Vec3 corners[4] = {c - u * hu - v * hv, c + u * hu - v * hv, c + u * hu + v * hv, c - u * hu + v * hv};
    for (const Vec3& p : corners) {
      g.positions.push_back(p);
      g.normals.push_back(n);
      // Texture coordinates come from the position along u and v, not from the face's own corners,
      // so the pattern keeps its scale on faces of different size. With a uvScale of 0.5, a point
      // at 1.0 gets 2, so the texture spans half a unit.
      g.uvs.push_back(Vec2(glm::dot(p, u), glm::dot(p, v)) / uv_scale);
    }
    for (std::uint32_t i : {0u, 3u, 2u, 0u, 2u, 1u}) g.indices.push_back(b + i);
  }

  // Six faces with four vertices of their own, 24 in all, so that each corner can carry three
  // different normals. For every face u and v are picked so that their cross product points
  // inwards, as face() needs; for +x that is z cross y = -x. Changing a sign here turns the face's
  // winding round.
  static void box(Geometry& g, Vec3 center, Vec3 size, float uv_scale) {
    const Vec3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1), h = size * 0.5f;
    face(g, center + x * h.x, x, z, y, h.z, h.y, uv_scale);
    face(g, center - x * h.x, -x, -z, y, h.z, h.y, uv_scale);
    face(g, center + y * h.y, y, x, z, h.x, h.z, uv_scale);
    face(g, center - y * h.y, -y, x, -z, h.x, h.z, uv_scale);
    face(g, center + z * h.z, z, -x, y, h.x, h.y, uv_scale);
    face(g, center - z * h.z, -z, x, y, h.x, h.y, uv_scale);
  }

  // Appends one box; by default it is a unit cube around the origin.
  Result<void> read_box(Geometry& g, const Json& b, const std::string& where, float uv_scale) {
    if (!b.is_object()) return fail(where, "a box is an object with \"size\" and \"center\"");
    auto size = vec<Vec3>(b, "size", Vec3(1), where);
    auto center = vec<Vec3>(b, "center", Vec3(0), where);
    if (!size) return size.error();
    if (!center) return center.error();
    // A zero would flatten the box, and a negative size would swap opposite sides while their
    // normals stay as they are.
    if (size->x <= 0 || size->y <= 0 || size->z <= 0) return fail(where + ".size", "must be positive");
    box(g, *center, *size, uv_scale);
    return {};
  }

  // Builds each mesh from "box", "boxes" and "frame", which may be combined, then adds the blend
  // shapes computed from the finished positions.
  Result<void> meshes(const Json& d) {
    auto it = d.find("meshes");
    if (it == d.end()) return {};
    if (!it->is_object()) return fail("meshes", "must be an object of named meshes");
    for (const auto& [name, m] : it->items()) {
      const std::string where = "meshes." + name;
      if (!m.is_object()) return fail(where, "must be an object");
      auto uv_scale = number(m, "uvScale", 1.0f, where);
      if (!uv_scale) return uv_scale.error();
      if (*uv_scale <= 0) return fail(where + ".uvScale", "must be positive");
      Geometry g;
      if (auto b = m.find("box"); b != m.end())
        if (auto ok = read_box(g, *b, where + ".box", *uv_scale); !ok) return ok;
      if (auto bs = m.find("boxes"); bs != m.end()) {
        if (!bs->is_array()) return fail(where + ".boxes", "must be a list of boxes");
        for (std::size_t i = 0; i < bs->size(); ++i)
          if (auto ok = read_box(g, (*bs)[i], where + ".boxes[" + std::to_string(i) + "]", *uv_scale); !ok) return ok;
      }
      if (auto f = m.find("frame"); f != m.end()) {
        const std::string fw = where + ".frame";
        if (!f->is_object()) return fail(fw, "must be an object");
        float dims[5];
        // keys, defaults and dims belong together by position, and the line that unpacks dims
        // relies on the same order.
        const char* keys[5] = {"width", "height", "depth", "border", "bottom"};
        const float defaults[5] = {1, 1, 0.05f, 0.05f, 0};
        for (int i = 0; i < 5; ++i) {
          auto v = number(*f, keys[i], defaults[i], fw);
          if (!v) return v.error();
          dims[i] = *v;
        }
        const float w = dims[0], h = dims[1], dp = dims[2], b = dims[3], y0 = dims[4];
        // Each post is h - 2 * b high and the opening w - 2 * b wide; both must stay above zero.
        if (w <= 2 * b || h <= 2 * b || dp <= 0 || b <= 0)
          return fail(fw, "needs width and height larger than two borders, and positive depth and border");
        // The bars take the full width and the posts fit between them without overlap, standing on
        // y0 and centred on x. For width 1, height 2, border 0.1 and bottom 0, the bars are
        // centred at y = 0.05 and 1.95, and the posts at x = -0.45 and 0.45 reach from 0.1 to 1.9.
        box(g, {0, y0 + b / 2, 0}, {w, b, dp}, *uv_scale);                    // bottom bar
        box(g, {0, y0 + h - b / 2, 0}, {w, b, dp}, *uv_scale);                // top bar
        box(g, {-(w - b) / 2, y0 + h / 2, 0}, {b, h - 2 * b, dp}, *uv_scale);  // left post
        box(g, {(w - b) / 2, y0 + h / 2, 0}, {b, h - 2 * b, dp}, *uv_scale);   // right post
      }
      // Also catches an empty "boxes" list, before bounds are taken of no points at all.
      if (g.positions.empty()) return fail(where, "needs a \"box\", \"boxes\" or a \"frame\"");

      auto mesh = std::make_shared<Mesh>(name);
      // Has to be computed before the positions are moved into the mesh; its centre is the default
      // pivot of the shapes.
      const Bounds bounds = bounds_of(g.positions);
      if (auto s = m.find("shapes"); s != m.end()) {
        if (!s->is_array()) return fail(where + ".shapes", "must be a list");
        for (std::size_t i = 0; i < s->size(); ++i) {
          const Json& sj = (*s)[i];
          const std::string sw = where + ".shapes[" + std::to_string(i) + "]";
          if (!sj.is_object() || !sj.contains("name") || !sj["name"].is_string())
            return fail(sw, "a shape needs a \"name\"");
          auto pos = vec<Vec3>(sj, "positive", Vec3(0), sw);
          // Checked ahead of the others because the default for "negative" dereferences pos.
          if (!pos) return pos.error();
          // Without "negative" the far side moves the opposite way, so the shape grows evenly on
          // both sides of the pivot.
          auto neg = vec<Vec3>(sj, "negative", -*pos, sw);
          auto pivot = vec<Vec3>(sj, "pivot", bounds.center, sw);
          if (!neg) return neg.error();
          if (!pivot) return pivot.error();
          BlendShape shape;
          shape.name = sj["name"].get<std::string>();
          // Each axis is decided by the side of the pivot the vertex lies on. A unit box at the
          // origin with positive (0.5, 0, 0) has its x = 0.5 vertices shifted by +0.5 and those at
          // -0.5 by -0.5, so at full weight it is 2 wide. A frame's post lies wholly on one side
          // and moves as a whole, keeping its thickness.
          for (const Vec3& p : g.positions) {
            Vec3 delta(0);
            for (int a = 0; a < 3; ++a) {
              const float t = p[a] - (*pivot)[a];
              // The small tolerance leaves vertices in the pivot's plane where they are, despite
              // rounding in the positions.
              delta[a] = t > 1e-6f ? (*pos)[a] : t < -1e-6f ? (*neg)[a] : 0.0f;
            }
            shape.delta_positions.push_back(delta);
          }
          shapes_.push_back(std::move(shape));
        }
      }
      mesh->set_positions(std::move(g.positions));
      mesh->set_normals(std::move(g.normals));
      mesh->set_uvs(std::move(g.uvs));
      mesh->set_indices(std::move(g.indices));
      // The shapes were computed while g still held the positions; they are added now that the
      // mesh has its vertices.
      for (auto& shape : shapes_) {
        auto added = mesh->add_blend_shape(std::move(shape));
        if (!added) return fail(where + ".shapes", added.error().message);
      }
      // The entries have been moved from, and without this they would be added to the next mesh as
      // well.
      shapes_.clear();
      meshes_[name] = static_cast<int>(out_.source.meshes.size());
      out_.source.meshes.push_back(std::move(mesh));
    }
    return {};
  }

  // Stores a node and, by recursion, its children, and returns its index. A parent comes before
  // its children in the list, and the names recorded here are what component references are later
  // resolved against.
  Result<int> node(const Json& j, const std::string& where, const std::string& parent_path) {
    if (!j.is_object() || !j.contains("name") || !j["name"].is_string())
      return fail(where, "a node needs a \"name\"");
    BundleSource::NodeSource n;
    n.name = j["name"].get<std::string>();
    // Paths look like "Sofa/Seat/Cushion", starting at the root's name.
    const std::string path = parent_path.empty() ? n.name : parent_path + "/" + n.name;
    auto pos = vec<Vec3>(j, "position", Vec3(0), where);
    auto rot = vec<Vec3>(j, "rotation", Vec3(0), where);
    auto scale = vec<Vec3>(j, "scale", Vec3(1), where);
    if (!pos) return pos.error();
    if (!rot) return rot.error();
    if (!scale) return scale.error();
    n.position = *pos;
    n.rotation = quat_from_euler(*rot);
    n.scale = *scale;
    if (auto m = j.find("mesh"); m != j.end()) {
      if (!m->is_string() || !meshes_.count(m->get<std::string>()))
        return fail(where + ".mesh", "names no mesh of this source");
      n.mesh = meshes_[m->get<std::string>()];
      const auto& mesh = *out_.source.meshes[static_cast<std::size_t>(n.mesh)];
      auto mats = j.find("materials");
      // The list of materials is required as soon as a node has a mesh, and its length must match
      // even if the same name is repeated.
      if (mats == j.end() || !mats->is_array() || mats->size() != mesh.submesh_count())
        return fail(where + ".materials", "needs one material name per submesh (" +
                                              std::to_string(mesh.submesh_count()) + ")");
      for (const auto& mj : *mats) {
        if (!mj.is_string() || !materials_.count(mj.get<std::string>()))
          return fail(where + ".materials", "names no material of this source");
        n.materials.push_back(materials_[mj.get<std::string>()]);
      }
      // Weights may be left out, but a list must cover each blend shape of the mesh. They are
      // looked at only on nodes that have a mesh.
      if (auto w = j.find("weights"); w != j.end()) {
        if (!w->is_array() || w->size() != mesh.blend_shape_count())
          return fail(where + ".weights", "needs one weight (0-100) per blend shape");
        for (const auto& wj : *w) {
          if (!wj.is_number()) return fail(where + ".weights", "weights are numbers");
          n.weights.push_back(wj.get<float>());
        }
      }
    }
    Json extras = Json::object();
    if (auto t = j.find("tag"); t != j.end()) {
      if (!t->is_string()) return fail(where + ".tag", "expected a string");
      extras["tag"] = *t;
    }
    if (auto a = j.find("active"); a != j.end()) {
      if (!a->is_boolean()) return fail(where + ".active", "expected true or false");
      extras["active"] = *a;
    }
    // Left unset when there is neither tag nor active, so a plain node carries no empty object.
    if (!extras.empty()) n.extras = std::move(extras);

    const int index = static_cast<int>(out_.source.nodes.size());
    out_.source.nodes.push_back(std::move(n));
    // A path must lead to one node, so siblings may not share a name, nor may two roots, even if
    // one is an asset and the other a template.
    if (paths_.count(path)) return fail(where, "a second node at \"" + path + "\"");
    paths_[path] = index;
    // Read from the stored node, because n has been moved from.
    names_[out_.source.nodes.back().name].push_back(index);
    if (auto c = j.find("components"); c != j.end()) {
      if (!c->is_array()) return fail(where + ".components", "must be a list");
      // Put aside with the index and the error location, since the components may refer to nodes
      // that have not been read yet.
      components_.push_back({index, where, *c});
    }
    if (auto c = j.find("children"); c != j.end()) {
      if (!c->is_array()) return fail(where + ".children", "must be a list of nodes");
      for (std::size_t i = 0; i < c->size(); ++i) {
        auto child = node((*c)[i], where + ".children[" + std::to_string(i) + "]", path);
        if (!child) return child.error();
        // The parent is looked up by index each time: the recursive call appends to nodes, which
        // may reallocate and would leave a kept reference dangling.
        out_.source.nodes[static_cast<std::size_t>(index)].children.push_back(*child);
      }
    }
    return index;
  }

  // Tries the text as a full path first and then as a bare name. A root called "Sofa" is thus
  // found by its path even if a deeper node has the same name, while "Leg" under two chairs needs
  // "Chair/Leg".
  Result<int> node_index(const std::string& ref, const std::string& where) {
    if (auto it = paths_.find(ref); it != paths_.end()) return it->second;
    if (auto it = names_.find(ref); it != names_.end()) {
      if (it->second.size() == 1) return it->second[0];
      return fail(where, "\"" + ref + "\" names several nodes; use its path");
    }
    return fail(where, "no node \"" + ref + "\"");
  }

  // Named references -> index references, anywhere inside a field value.
  Result<Json> references(const Json& j, const std::string& where) {
    if (j.is_array()) {
      Json out = Json::array();
      for (std::size_t i = 0; i < j.size(); ++i) {
        auto e = references(j[i], where + "[" + std::to_string(i) + "]");
        if (!e) return e.error();
        out.push_back(std::move(*e));
      }
      return out;
    }
    // Numbers, strings, booleans and null are not references by themselves and pass through
    // unchanged.
    if (!j.is_object()) return j;
    if (j.contains("bundle")) return j;  // names inside another bundle stay names
    Json out = j;
    for (const char* kind : {"node", "template"}) {
      // Only a string is resolved, and other keys in the same object are kept as they are. The
      // early return means that values beside the reference are not searched.
      if (auto it = j.find(kind); it != j.end() && it->is_string()) {
        auto index = node_index(it->get<std::string>(), where);
        if (!index) return index.error();
        out[kind] = *index;
        return out;
      }
    }
    const std::pair<const char*, std::map<std::string, int>*> named[] = {
        {"material", &materials_}, {"mesh", &meshes_}, {"texture", &textures_}};
    for (auto [kind, table] : named) {
      // Unlike node and template, these count as references only when they are the object's single
      // key. {"mesh": "seat"} becomes an index, while {"mesh": "seat", "speed": 2} is plain data
      // and is searched further.
      if (auto it = j.find(kind); it != j.end() && it->is_string() && j.size() == 1) {
        auto found = table->find(it->get<std::string>());
        if (found == table->end()) return fail(where, std::string("no ") + kind + " \"" + it->get<std::string>() + "\"");
        out[kind] = found->second;
        return out;
      }
    }
    // An ordinary object: each value is searched in turn, and where grows by the key so that an
    // error names the exact place.
    for (auto& [key, value] : j.items()) {
      auto e = references(value, where + "." + key);
      if (!e) return e.error();
      out[key] = std::move(*e);
    }
    return out;
  }

  std::string_view source_;
  ModelBundle out_;
  // Name to index in the matching list of out_.source.
  std::map<std::string, int> textures_, materials_, meshes_;
  std::map<std::string, int> paths_;
  // Holds all the nodes of a name, which lets node_index tell a unique name from an ambiguous one.
  std::map<std::string, std::vector<int>> names_;
  // Working list for the mesh being read; empty again before the next one starts.
  std::vector<BlendShape> shapes_;
  // A node's component list, waiting until all nodes are known.
  struct PendingComponents {
    int index;
    std::string where;
    Json list;
  };
  std::vector<PendingComponents> components_;
};

// The result says whether the file was written. An unreadable or missing file is treated as
// different, and any trouble then shows up in the write.
Result<bool> write_if_changed(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  if (auto old = read_file_bytes(file); old && *old == bytes) return false;
  if (auto ok = write_file_atomic(file, bytes); !ok) return ok.error();
  return true;
}

}  // namespace

// The name is checked before parsing; source_name is used for error messages and needs to last
// only for this call.
Result<ModelBundle> parse_model(const Json& description, std::string name, std::string_view source_name) {
  if (auto ok = check_name(name, "bundle name"); !ok) return ok.error();
  return Parser(std::move(name), source_name).parse(description);
}

// The bundle takes its name from the file: sofas/oslo.json becomes oslo.
Result<ModelBundle> load_model(const std::filesystem::path& file) {
  auto text = read_file_text(file);
  if (!text) return text.error();
  Json j = Json::parse(*text, nullptr, false);
  if (j.is_discarded()) return make_error(ErrorKind::parse, file.string() + " is not valid JSON");
  return parse_model(j, file.stem().string(), file.string());
}

// Publishes the folders in sorted order and stops at the first error, so folders finished before
// it stay published.
Result<std::vector<BuiltFolder>> build_all(const std::filesystem::path& models_root,
                                           const std::filesystem::path& data_root, std::ostream* log) {
  std::error_code ec;
  if (!std::filesystem::is_directory(models_root, ec))
    return make_error(ErrorKind::not_found, "no models folder " + models_root.string());
  std::map<std::string, std::vector<std::filesystem::path>> folders;
  for (auto it = std::filesystem::recursive_directory_iterator(models_root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file() || it->path().extension() != ".json") continue;
    // Files lying directly in models_root get "." as their folder, which is refused below.
    std::string dir = std::filesystem::relative(it->path().parent_path(), models_root).generic_string();
    folders[dir].push_back(it->path());
  }
  // The loop ends both at the last entry and on an error; only ec tells a complete list from a
  // broken one.
  if (ec) return make_error(ErrorKind::io, "cannot list " + models_root.string() + ": " + ec.message());

  std::vector<BuiltFolder> built;
  for (auto& [dir, files] : folders) {
    if (dir == ".") return make_error(ErrorKind::invalid, "model sources belong in a folder below " + models_root.string());
    if (auto ok = check_relative_path(dir, "bundle folder"); !ok) return ok.error();
    // Gives the bundles a fixed order, whatever order the file system lists them in.
    std::sort(files.begin(), files.end());
    const std::filesystem::path folder = data_root / dir;
    const std::filesystem::path platform = folder / std::string(kPlatformFolder);
    Manifest manifest;
    BuiltFolder out{dir, {}};
    for (const auto& file : files) {
      auto model = load_model(file);
      if (!model) return model.error();
      // The bundle would be written to the manifest's own path and then be overwritten by it.
      if (model->name == kPlatformFolder)
        return make_error(ErrorKind::invalid, file.string() + ": a bundle cannot take the manifest's name");
      auto glb = write_glb(model->source);
      if (!glb) return make_error(glb.error().kind, file.string() + ": " + glb.error().message);
      // Read back what was written: a source the reader refuses must fail the build, not the app.
      auto check = read_bundle(*glb, model->name, {{}, false});
      if (!check) return make_error(check.error().kind, file.string() + ": written bundle does not read back: " +
                                                            check.error().message);
      // Reached only after the glb has been read back, so a refused model leaves the published
      // file untouched.
      const std::filesystem::path target = platform / model->name;
      auto changed = write_if_changed(target, *glb);
      if (!changed) return changed.error();
      if (auto ok = manifest.add_file(model->name, target, model->dependencies); !ok)
        return make_error(ok.error().kind, file.string() + ": " + ok.error().message);
      if (log)
        *log << (*changed ? "wrote " : "unchanged ") << (std::filesystem::path(dir) / kPlatformFolder / model->name).string()
             << " (" << glb->size() << " bytes)\n";
      out.bundles.push_back(model->name);
    }
    // Checked before the manifest is written, so a failure leaves the folder's previous manifest
    // in place.
    if (auto ok = manifest.check(); !ok) return make_error(ok.error().kind, dir + ": " + ok.error().message);
    std::string json = manifest.to_json();
    auto changed = write_if_changed(manifest_path(folder), std::vector<std::uint8_t>(json.begin(), json.end()));
    if (!changed) return changed.error();
    built.push_back(std::move(out));
  }
  return built;
}

}  // namespace sv::bundle_build
