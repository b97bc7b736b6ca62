// The scene: root nodes, every component in creation order, and the destroy queue.
// The frame loop (engine/time) drives its phases; tests may call them directly.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/node.h"

namespace sv {

class Scene {
 public:
  // A dormant scene holds templates (bundle assets, packaged prefabs): its components get
  // no hooks and no updates until instantiate copies them into a live scene.
  explicit Scene(bool dormant = false);
  ~Scene();
  bool dormant() const { return dormant_; }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // The scene that new nodes go to when no parent is named (the current screen).
  static Scene* active();
  void make_active();

  Node& create_node(std::string name, Node* parent = nullptr);

  std::vector<Node*> roots() const;
  // A root by name, or a path "Root/Child/..." from a root.
  Node* find(std::string_view name_or_path) const;
  Node* find_with_tag(std::string_view tag) const;  // active nodes only
  std::vector<Node*> find_all_with_tag(std::string_view tag) const;
  template <class T>
  T* find_object_of_type(bool include_inactive = false) const {
    for (auto& r : roots_)
      if (T* t = r->get_component_in_children<T>(include_inactive)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> find_objects_of_type(bool include_inactive = false) const {
    std::vector<T*> out;
    for (auto& r : roots_)
      for (T* t : r->get_components_in_children<T>(include_inactive)) out.push_back(t);
    return out;
  }

  // Frame phases.
  void run_starts();
  void run_fixed_update();
  void run_updates();
  void flush_destroyed();

  // Removes every root at once.
  void clear();
  // A screen change: removes every root but those kept with keep_on_screen_change.
  void unload_screen();
  void keep_on_screen_change(Node& node);

  std::size_t component_count() const { return live_components_; }

  // Destruction, for nodes and components alike.
  void destroy(Object& object);
  void destroy_immediate(Object& object);

 private:
  friend class Node;
  friend class Component;
  void on_component_attached(Component& c);
  void activate_component(Component& c);
  void deactivate_component(Component& c);
  void remove_node_now(Node& node);
  void farewell(Node& node);
  void remove_component_now(Component& c);
  void forget_component(Component& c);
  void check_triggers();

  std::vector<std::unique_ptr<Node>> roots_;
  std::vector<Component*> update_list_;  // creation order; null slots compacted later
  std::vector<Ref<Component>> start_queue_;
  std::vector<Ref<Object>> destroy_queue_;
  std::vector<Ref<Collider>> colliders_;
  std::vector<Ref<Node>> kept_;
  std::size_t live_components_ = 0;
  std::size_t null_slots_ = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> touching_;  // trigger pairs
  bool clearing_ = false;
  bool dormant_ = false;
};

// Free-function forms, as scene code usually reads them.
void destroy(Object& object);  // at the end of the frame
void destroy(Object* object);
void destroy_immediate(Object& object);
void destroy_immediate(Object* object);

}  // namespace sv
