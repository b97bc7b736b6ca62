#include "engine/core/instantiate.h"

#include <cassert>
#include <unordered_map>

#include "engine/core/log.h"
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

// Clones inactive, lets `place` set the pose, remaps references, then activates.
template <class Place>
Node& clone(Scene& scene, const Node& original, Node* parent, Place place) {
  Node& root = scene.create_node(original.name(), parent);
  // Built inactive so no hook sees a half-copied tree.
  root.set_active(false);
  Cloner cl;
  cl.copy_tree(scene, original, root);
  place(root);
  Remapper remap = [&cl](Object* o) -> Object* {
    auto it = cl.map.find(o);
    return it == cl.map.end() ? o : it->second;
  };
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
