#include "engine/core/instantiate.h"

#include <cassert>
#include <memory>
#include <unordered_map>

#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"

namespace sv {
namespace {

struct Cloner {
  std::unordered_map<const Object*, Object*> map;
  std::vector<std::pair<Component*, const TypeInfo*>> made;

  void copy_tree(Scene& scene, const Node& src, Node& dst) {
    map[&src] = &dst;
    dst.set_tag(src.tag());
    dst.transform().set_local_position(src.transform().local_position());
    dst.transform().set_local_rotation(src.transform().local_rotation());
    dst.transform().set_local_scale(src.transform().local_scale());
    for (std::size_t i = 0; i < src.component_count(); ++i) {
      const Component* c = src.component(i);
      if (c->destroy_pending()) continue;
      const TypeInfo* t = c->type_info();
      if (!t || !t->factory) {
        log_error("instantiate: component of unregistered type on " + src.path() + " not cloned");
        continue;
      }
      Component& clone = dst.attach(t->clone(*c));
      map[c] = &clone;
      made.emplace_back(&clone, t);
    }
    for (std::size_t i = 0; i < src.child_count(); ++i) {
      const Node* sc = src.child(i);
      if (sc->destroy_pending()) continue;
      Node& dc = scene.create_node(sc->name(), &dst);
      dc.set_active(sc->active_self());
      copy_tree(scene, *sc, dc);
    }
  }
};

// Objects through the clone map; resources through copies made once for this instance.
class CloneRemapper : public Remapper {
 public:
  CloneRemapper(const std::unordered_map<const Object*, Object*>& map, InstanceResources& res)
      : map_(map), res_(res) {}
  Object* object(Object* o) const override {
    auto it = map_.find(o);
    return it == map_.end() ? o : it->second;
  }
  std::shared_ptr<Resource> resource(const std::shared_ptr<Resource>& r) const override {
    if (!r) return r;
    auto [it, fresh] = res_.copies.try_emplace(r.get());
    if (fresh) {
      it->second = r->copy_for_instance();
      if (!it->second) it->second = r;
      // A copy maps to itself: cloning a piece of this instance keeps its copy.
      else res_.copies.try_emplace(it->second.get(), it->second);
    }
    return it->second;
  }

 private:
  const std::unordered_map<const Object*, Object*>& map_;
  InstanceResources& res_;
};

// The instance a clone under `parent` belongs to, or a new one rooted at the clone.
std::shared_ptr<InstanceResources> instance_scope(Node* parent, Node& root) {
  for (Node* n = parent; n; n = n->parent())
    if (n->instance_resources()) return n->instance_resources();
  auto r = std::make_shared<InstanceResources>();
  root.set_instance_resources(r);
  return r;
}

// Clones inactive, lets `place` set the pose, remaps references, then activates.
template <class Place>
Node& clone(Scene& scene, const Node& original, Node* parent, Place place) {
  Node& root = scene.create_node(original.name(), parent);
  // Built inactive so no hook sees a half-copied tree.
  root.set_active(false);
  Cloner cl;
  std::size_t objects = 0;
  original.visit_const([&](const Node& n) {
    objects += 1 + n.component_count();
    return true;
  });
  cl.map.reserve(objects);
  cl.made.reserve(objects);
  cl.copy_tree(scene, original, root);
  place(root);
  auto resources = instance_scope(parent, root);
  CloneRemapper remap(cl.map, *resources);
  for (auto& [c, t] : cl.made)
    for (auto& f : t->fields) f.remap(*c, remap);
  root.set_active(original.active_self());
  return root;
}

Scene& target_scene(Node* parent) {
  Scene* scene = parent ? &parent->scene() : Scene::active();
  assert(scene && "instantiate: no active scene");
  return *scene;
}

}  // namespace

Node& instantiate_into(Scene& scene, const Node& original, Node* parent) {
  return clone(scene, original, parent, [](Node&) {});
}

Node& instantiate(const Node& original, Node* parent) {
  return instantiate_into(target_scene(parent), original, parent);
}

Node& instantiate(const Node& original, Vec3 position, Quat rotation, Node* parent) {
  return clone(target_scene(parent), original, parent, [&](Node& root) {
    root.transform().set_position(position);
    root.transform().set_rotation(rotation);
  });
}

}  // namespace sv
