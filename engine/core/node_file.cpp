/*
 * Turns JSON into scene nodes and back. Loading runs in passes: build creates the nodes and
 * components recursively and queues the component fields, then load_nodes reads that queue once
 * the whole tree exists, so a field can refer to a node that comes later in the file. Both passes
 * record errors in one shared FileReadContext; if there are any, the new roots are destroyed,
 * otherwise the roots are switched on last. Writing is a single recursive walk, with node
 * references spelled by FileWriteContext in forms that resolve_node accepts.
 */
#include "engine/core/node_file.h"

#include <map>

#include "engine/core/field_json.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"

namespace sv {
namespace {

// Fields waiting to be read. The pointers are borrowed: fields points into the caller's JSON,
// which must stay alive and unchanged until load_nodes has gone through the queue.
struct Pending {
  Component* component;
  const TypeInfo* type;
  const Json* fields;
  std::string where;
};

class FileReadContext final : public ReadContext {
 public:
  FileReadContext(Scene& scene, ResourceResolver* resources) : scene_(scene), resources_(resources) {}

  std::vector<Node*> roots;
  std::map<std::string, Node*, std::less<>> ids;

  // A {"node": ...} object is unwrapped first, so "Panel" and {"node": "Panel"} mean the same. A
  // failed lookup records an error and gives null.
  Node* resolve_node(const Json& ref) override {
    const Json& v = ref.is_object() && ref.contains("node") ? ref["node"] : ref;
    if (!v.is_string()) {
      error("a node reference must be a path string: " + ref.dump());
      return nullptr;
    }
    std::string_view p = v.get_ref<const std::string&>();
    Node* n = nullptr;
    if (!p.empty() && p[0] == '#') {
      auto it = ids.find(p.substr(1));
      n = it == ids.end() ? nullptr : it->second;
    } else if (!p.empty() && p[0] == '/') {
      n = scene_.find(p.substr(1));
    } else if (roots.size() == 1) {
      // Depends on roots being complete, so no reference may be resolved while build is still
      // running.
      n = p.empty() ? roots[0] : roots[0]->find(p);
    } else {
      // With several roots the first segment picks the root by name: "A/B" gives first = "A" and
      // then searches that root for "B". Roots can share a name, so a miss moves on to the next
      // match.
      auto slash = p.find('/');
      std::string_view first = p.substr(0, slash);
      for (Node* r : roots)
        if (r->name() == first) {
          n = slash == std::string_view::npos ? r : r->find(p.substr(slash + 1));
          if (n) break;
        }
    }
    if (!n) error("no node at \"" + std::string(p) + "\"");
    return n;
  }

  Node* resolve_template(const Json& ref) override {
    std::string name = named(ref, "template");
    Node* n = resources_ && !name.empty() ? resources_->find_template(name) : nullptr;
    if (!n) error("no template \"" + name + "\"");
    return n;
  }

  // Returns null without recording an error, unlike the node and template lookups.
  std::shared_ptr<Resource> resolve_resource(std::string_view kind, const Json& ref) override {
    std::string name = named(ref, kind);
    if (!resources_ || name.empty()) return nullptr;
    return resources_->find_resource(kind, name);
  }

 private:
  // Accepts a bare string or an object with a string under key; other input becomes "", which both
  // callers treat as not found.
  static std::string named(const Json& ref, std::string_view key) {
    if (ref.is_string()) return ref.get<std::string>();
    if (ref.is_object())
      if (auto it = ref.find(std::string(key)); it != ref.end() && it->is_string()) return it->get<std::string>();
    return {};
  }
  Scene& scene_;
  ResourceResolver* resources_;
};

// An optional key; one of the wrong JSON kind is reported (json::value would throw).
template <class T>
T optional_key(const Json& j, const char* key, T fallback, ReadContext& ctx) {
  auto it = j.find(key);
  if (it == j.end()) return fallback;
  if constexpr (std::is_same_v<T, bool>) {
    if (it->is_boolean()) return it->get<bool>();
    ctx.error(std::string("\"") + key + "\" must be a boolean");
  } else {
    if (it->is_string()) return it->get<std::string>();
    ctx.error(std::string("\"") + key + "\" must be a string");
  }
  // The fallback is returned after an error too, so building carries on and one load can report
  // several mistakes.
  return fallback;
}

// Returns null only when j is not an object, and records an error first. An empty error list
// therefore means that each source produced its root.
Node* build(Scene& scene, const Json& j, Node* parent, FileReadContext& ctx, std::vector<Pending>& pending,
            bool is_root) {
  if (!j.is_object()) {
    ctx.error("a node must be an object");
    return nullptr;
  }
  std::string name = optional_key(j, "name", std::string("Node"), ctx);
  Node& n = scene.create_node(name, parent);
  ctx.push(n.path());
  bool active = optional_key(j, "active", true, ctx);
  // Must come before components are attached. Only roots are forced off; descendants take their
  // authored flag at once, because the inactive root above holds them back.
  n.set_active(is_root ? false : active);
  n.set_tag(optional_key(j, "tag", std::string(), ctx));
  // A repeated id ends up naming the node built last, parents being built before their children.
  if (auto it = j.find("id"); it != j.end() && it->is_string()) ctx.ids[it->get<std::string>()] = &n;
  if (auto it = j.find("position"); it != j.end()) {
    Vec3 p{0};
    FieldCodec<Vec3>::read(p, *it, ctx);
    n.transform().set_local_position(p);
  }
  if (auto it = j.find("rotation"); it != j.end()) {
    Quat q{1, 0, 0, 0};
    FieldCodec<Quat>::read(q, *it, ctx);
    n.transform().set_local_rotation(q);
  }
  if (auto it = j.find("scale"); it != j.end()) {
    Vec3 s{1};
    FieldCodec<Vec3>::read(s, *it, ctx);
    n.transform().set_local_scale(s);
  }
  if (auto it = j.find("components"); it != j.end()) {
    if (!it->is_array()) ctx.error("components must be a list");
    else
      for (auto& cj : *it) {
        if (!cj.is_object()) {
          ctx.error("a component must be an object");
          continue;
        }
        std::string type = optional_key(cj, "type", std::string(), ctx);
        const TypeInfo* t = Registry::instance().find(type);
        // An abstract type can be registered but has no factory, so it is refused like an unknown
        // name.
        if (!t || !t->factory) {
          ctx.error("unknown component type \"" + type + "\"");
          continue;
        }
        Component& c = n.attach(t->factory());
        c.set_enabled(optional_key(cj, "enabled", true, ctx));
        // For a Slider on a node whose path is "Panel", the location kept for later errors is
        // "Panel.Slider".
        if (auto f = cj.find("fields"); f != cj.end()) pending.push_back({&c, t, &*f, n.path() + "." + type});
      }
  }
  // Popped before the children are built, since each child pushes its own full path and would
  // otherwise be reported with its parent's path in front.
  ctx.pop();
  if (auto it = j.find("children"); it != j.end()) {
    if (!it->is_array()) ctx.error("children must be a list");
    else
      for (auto& cj : *it) build(scene, cj, &n, ctx, pending, false);
  }
  return &n;
}

class FileWriteContext final : public WriteContext {
 public:
  explicit FileWriteContext(const Node& root) : root_(root) {}
  Json node_ref(const Node* n) override {
    if (!n) return nullptr;
    if (n->is_child_of(root_)) {
      std::string p;
      // Climbs from n to the root, putting each name in front: Width under Panel gives "Width",
      // then "Panel/Width". The check above guarantees that the climb meets root_.
      for (const Node* x = n; x != &root_; x = x->parent()) p = p.empty() ? x->name() : x->name() + "/" + p;
      return Json{{"node", p}};
    }
    // A node outside the written subtree gets a leading "/", which resolve_node looks up from the
    // scene instead of the file's root.
    std::string absolute = "/";
    absolute += n->path();
    return Json{{"node", absolute}};
  }
  Json template_ref(const Node* n) override { return n ? Json{{"template", n->name()}} : Json(nullptr); }
  Json resource_ref(std::string_view kind, const Resource* r) override {
    return r ? Json{{std::string(kind), r->name}} : Json(nullptr);
  }

 private:
  const Node& root_;
};

// Ids are not written; references in the output use paths instead.
Json write_node(const Node& n, WriteContext& ctx) {
  Json j{{"name", n.name()}};
  if (!n.tag().empty()) j["tag"] = n.tag();
  j["active"] = n.active_self();
  FieldCodec<Vec3>::write(n.transform().local_position(), j["position"], ctx);
  FieldCodec<Quat>::write(n.transform().local_rotation(), j["rotation"], ctx);
  FieldCodec<Vec3>::write(n.transform().local_scale(), j["scale"], ctx);
  Json comps = Json::array();
  for (std::size_t i = 0; i < n.component_count(); ++i) {
    const Component* c = n.component(i);
    const TypeInfo* t = c->type_info();
    Json cj{{"type", t ? t->name : std::string("?")}, {"enabled", c->enabled()}};
    if (t) {
      Json fields = Json::object();
      // Run-time state is written along with authored fields. Its read function reports an error,
      // so a dump containing such fields is for viewing, not for loading back.
      for (auto& f : t->fields) f.write(*c, fields[f.name], ctx);
      cj["fields"] = std::move(fields);
    }
    comps.push_back(std::move(cj));
  }
  if (!comps.empty()) j["components"] = std::move(comps);
  if (n.child_count()) {
    Json kids = Json::array();
    for (std::size_t i = 0; i < n.child_count(); ++i) kids.push_back(write_node(*n.child(i), ctx));
    j["children"] = std::move(kids);
  }
  return j;
}

}  // namespace

Result<std::vector<Node*>> load_nodes(Scene& scene, const Json& file, Node* parent, ResourceResolver* resources) {
  FileReadContext ctx(scene, resources);
  std::vector<Pending> pending;
  std::vector<const Json*> sources;
  if (file.is_object() && file.contains("nodes")) {
    if (!file["nodes"].is_array()) return make_error(ErrorKind::parse, "\"nodes\" must be a list");
    for (auto& n : file["nodes"]) sources.push_back(&n);
  } else {
    // Anything without a "nodes" key counts as one node; build reports it if it is not an object.
    sources.push_back(&file);
  }
  for (const Json* s : sources)
    if (Node* n = build(scene, *s, parent, ctx, pending, true)) ctx.roots.push_back(n);

  for (auto& p : pending) {
    if (!p.fields->is_object()) {
      // Nothing has been pushed yet, so the location is added by hand, and skipping here leaves
      // push and pop balanced.
      ctx.error(p.where + ": fields must be an object");
      continue;
    }
    ctx.push(p.where);
    for (auto& [key, value] : p.fields->items()) {
      const FieldInfo* f = p.type->field(key);
      if (!f) {
        ctx.error("unknown field \"" + key + "\"");
        continue;
      }
      f->read(*p.component, value, ctx);
    }
    ctx.pop();
  }

  // All errors are joined into one message with "; " between them, after the roots built so far
  // have been removed.
  if (!ctx.errors().empty()) {
    for (Node* r : ctx.roots) scene.destroy_immediate(*r);
    std::string msg;
    for (auto& e : ctx.errors()) msg += (msg.empty() ? "" : "; ") + e;
    return make_error(ErrorKind::parse, msg);
  }
  // Activating one root can run component code that destroys another, so the roots are held as
  // Refs, tested before each activation and again when the result is collected.
  std::vector<Ref<Node>> alive(ctx.roots.begin(), ctx.roots.end());
  // Sources and roots line up by index because a failed build would have ended the load above. The
  // same holds for "active": build has already rejected a value that is not a boolean.
  for (std::size_t i = 0; i < sources.size() && i < ctx.roots.size(); ++i)
    if (alive[i]) ctx.roots[i]->set_active(sources[i]->value("active", true));
  std::vector<Node*> out;
  for (auto& r : alive)
    if (r) out.push_back(r.get());
  return out;
}

Result<std::vector<Node*>> load_nodes(Scene& scene, std::string_view text, Node* parent, ResourceResolver* resources) {
  // With exceptions turned off, bad text comes back as a discarded value.
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) return make_error(ErrorKind::parse, "node file is not valid JSON");
  return load_nodes(scene, j, parent, resources);
}

Json node_to_json(const Node& node) {
  // The node itself is the context's root, so references within its subtree come out relative to
  // it.
  FileWriteContext ctx(node);
  return write_node(node, ctx);
}

std::string dump(const Node& node) { return node_to_json(node).dump(2); }

}  // namespace sv
