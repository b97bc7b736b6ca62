// Nodes: the scene tree. A node has a name, a tag, an active flag, ordered children, a
// Transform and components. Nodes are made by Scene::create_node (or instantiate) and
// removed by destroy / destroy_immediate; they are never copied or moved.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/fwd.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace sv {

// Pose of a node relative to its parent, and in the world through its parents.
class Transform {
 public:
  explicit Transform(Node& node) : node_(node) {}

  Vec3 local_position() const { return local_position_; }
  void set_local_position(Vec3 p) { local_position_ = p; }
  Quat local_rotation() const { return local_rotation_; }
  void set_local_rotation(Quat q) { local_rotation_ = glm::normalize(q); }
  Vec3 local_scale() const { return local_scale_; }
  void set_local_scale(Vec3 s) { local_scale_ = s; }
  Vec3 local_euler_angles() const;  // degrees, each in [0, 360)
  void set_local_euler_angles(Vec3 degrees);

  Vec3 position() const;
  void set_position(Vec3 world);
  Quat rotation() const;
  void set_rotation(Quat world);
  Vec3 euler_angles() const;  // degrees, each in [0, 360)
  void set_euler_angles(Vec3 degrees);
  Vec3 lossy_scale() const;

  Mat4 local_matrix() const;
  Mat4 local_to_world() const;
  Mat4 world_to_local() const;
  Vec3 transform_point(Vec3 local) const;
  Vec3 inverse_transform_point(Vec3 world) const;
  Vec3 transform_direction(Vec3 local) const;  // rotation only
  Vec3 inverse_transform_direction(Vec3 world) const;

  Vec3 forward() const { return rotation() * Vec3(0, 0, 1); }
  Vec3 right() const { return rotation() * Vec3(1, 0, 0); }
  Vec3 up() const { return rotation() * Vec3(0, 1, 0); }

  void translate(Vec3 delta_world) { set_position(position() + delta_world); }
  // Rotates by Euler degrees about the node's own axes.
  void rotate(Vec3 degrees) { set_local_rotation(local_rotation_ * quat_from_euler(degrees)); }
  void look_at(Vec3 world_target, Vec3 up = {0, 1, 0});

  Node& node() const { return node_; }

 private:
  Node& node_;
  Vec3 local_position_{0};
  Quat local_rotation_{1, 0, 0, 0};
  Vec3 local_scale_{1};
};

class Node final : public Object {
 public:
  ~Node() override;

  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }
  const std::string& tag() const { return tag_; }
  void set_tag(std::string tag) { tag_ = std::move(tag); }
  bool compare_tag(std::string_view t) const { return tag_ == t; }

  bool active_self() const { return active_self_; }
  bool active_in_hierarchy() const { return active_in_hierarchy_; }
  void set_active(bool active);

  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }

  Node* parent() const { return parent_; }
  Node& root();
  std::size_t child_count() const { return children_.size(); }
  Node* child(std::size_t i) const { return children_[i].get(); }
  std::vector<Node*> children() const;
  std::size_t sibling_index() const;
  void set_sibling_index(std::size_t index);
  // Reparents. With keep_world the world pose stays as it was; otherwise the local pose does.
  // A null parent makes the node a root of its scene.
  void set_parent(Node* parent, bool keep_world = true);
  bool is_child_of(const Node& ancestor) const;
  // Child by name path "A/B/C" (relative to this node).
  Node* find(std::string_view path) const;
  // Path from the root of this node's tree, e.g. "Canvas/Panel/Slider".
  std::string path() const;

  Scene& scene() const { return *scene_; }

  // Components.
  template <class T, class... Args>
  T& add_component(Args&&... args) {
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *owned;
    attach(std::move(owned));
    return ref;
  }
  // Takes ownership of a component made elsewhere (the registry's factories).
  Component& attach(std::unique_ptr<Component> component);
  std::size_t component_count() const { return components_.size(); }
  Component* component(std::size_t i) const { return components_[i].get(); }

  template <class T>
  T* get_component() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !is_doomed(*c)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> get_components() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !is_doomed(*c)) out.push_back(t);
    return out;
  }
  // Depth first, this node first. Inactive nodes are skipped unless include_inactive.
  template <class T>
  T* get_component_in_children(bool include_inactive = false) const {
    T* found = nullptr;
    visit_const([&](const Node& n) {
      if (found) return false;
      if (!include_inactive && !n.active_in_hierarchy()) return false;
      found = n.get_component<T>();
      return !found;
    });
    return found;
  }
  template <class T>
  std::vector<T*> get_components_in_children(bool include_inactive = false) const {
    std::vector<T*> out;
    visit_const([&](const Node& n) {
      if (!include_inactive && !n.active_in_hierarchy()) return false;
      for (T* t : n.get_components<T>()) out.push_back(t);
      return true;
    });
    return out;
  }
  // This node, then its parents upwards.
  template <class T>
  T* get_component_in_parent() const {
    for (const Node* n = this; n; n = n->parent_)
      if (T* t = n->get_component<T>()) return t;
    return nullptr;
  }

  // Pre-order walk; the visitor returns false to skip a node's children.
  template <class F>
  void visit(F&& f) {
    if (!f(*this)) return;
    for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->visit(f);
  }
  template <class F>
  void visit_const(F&& f) const {
    if (!f(*this)) return;
    for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->visit_const(f);
  }

  bool destroy_pending() const { return destroy_pending_; }

  // The resource copies of the model instance rooted here (instantiate sets them on the
  // root of each new instance; pieces instantiated inside it share them). Null elsewhere.
  const std::shared_ptr<InstanceResources>& instance_resources() const { return instance_resources_; }
  void set_instance_resources(std::shared_ptr<InstanceResources> r) { instance_resources_ = std::move(r); }

 private:
  friend class Scene;
  friend class Component;
  Node(Scene& scene, std::string name);
  static bool is_doomed(const Component& c);
  void update_active_in_hierarchy(bool parent_active);

  Scene* scene_;
  std::string name_;
  std::string tag_;
  bool active_self_ = true;
  bool active_in_hierarchy_ = true;
  bool destroy_pending_ = false;
  Node* parent_ = nullptr;
  std::vector<std::unique_ptr<Node>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  Transform transform_;
  std::shared_ptr<InstanceResources> instance_resources_;
};

}  // namespace sv
