#include "engine/core/instantiate.h"

#include <cassert>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"

namespace sv {
namespace {

// Original -> clone, for every node and component of one clone: an open-addressed table
// sized once from the tree, so a clone of many objects makes no allocation per object.
class CloneMap {
 public:
  void reserve(std::size_t objects) {
    std::size_t cap = 16;
    while (cap < 2 * objects) cap *= 2;
    rehash(cap);
  }
  void set(const Object* from, Object* to) {
    if (2 * (size_ + 1) > slots_.size()) rehash(2 * slots_.size());
    Slot& s = slots_[probe(from)];
    if (!s.from) ++size_;
    s = {from, to};
  }
  // The clone of `o`, or null when `o` is not in the cloned tree.
  Object* find(const Object* o) const {
    if (!o || slots_.empty()) return nullptr;
    return slots_[probe(o)].to;
  }

 private:
  struct Slot {
    const Object* from = nullptr;
    Object* to = nullptr;
  };
  std::size_t probe(const Object* o) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = (reinterpret_cast<std::uintptr_t>(o) >> 4) * 0x9E3779B97F4A7C15ull >> 20 & mask;
    while (slots_[i].from && slots_[i].from != o) i = (i + 1) & mask;
    return i;
  }
  void rehash(std::size_t cap) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(cap, Slot{});
    size_ = 0;
    for (const Slot& s : old)
      if (s.from) set(s.from, s.to);
  }
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

struct Cloner {
  CloneMap map;
  std::vector<std::pair<Component*, const TypeInfo*>> made;

  void copy_tree(Scene& scene, const Node& src, Node& dst) {
    map.set(&src, &dst);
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
      map.set(c, &clone);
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
  CloneRemapper(const CloneMap& map, InstanceResources& res) : map_(map), res_(res) {}
  Object* object(Object* o) const override {
    Object* clone = map_.find(o);
    return clone ? clone : o;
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
  const CloneMap& map_;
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
