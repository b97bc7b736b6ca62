// Components: behaviour attached to a node.
//
// Hooks, in the order the engine calls them:
//   awake       once, when created on an active node (else at its first activation)
//   on_enable   whenever it becomes enabled and its node active in hierarchy
//   start       once, in the frame after it was first enabled, before its first update
//   fixed_update / update   every fixed step / frame while enabled and active
//   on_disable  the reverse of on_enable (also before destruction)
//   on_destroy  once, when removed
// Deactivating a node stops the routines of the components below it.
#pragma once
#include "engine/core/coroutine.h"
#include <memory>
#include <string>
#include <vector>

#include "engine/core/fwd.h"
#include "engine/core/node.h"
#include "engine/core/object.h"

namespace sv {

// A running routine as its owner sees it. The routine machinery (engine/time) fills this;
// the component only needs to be able to stop what it owns.
struct RoutineState {
  bool alive = true;
  bool running = false;  // inside resume(): destruction is deferred to the resumer
  std::coroutine_handle<> root;
  class Component* owner = nullptr;
  // Stops the routine: it never resumes again and its frame is released.
  void stop();
};

class Component : public Object {
 public:
  Component() = default;
  ~Component() override;

  Node& node() const { return *node_; }
  bool has_node() const { return node_ != nullptr; }
  Transform& transform() const { return node_->transform(); }
  Scene& scene() const { return node_->scene(); }
  const std::string& name() const { return node_->name(); }

  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled);
  bool is_active_and_enabled() const { return enabled_ && node_ && node_->active_in_hierarchy(); }
  bool started() const { return started_; }
  bool destroy_pending() const { return destroy_pending_; }

  template <class T>
  T* get_component() const { return node_->get_component<T>(); }
  template <class T>
  T* get_component_in_children(bool include_inactive = false) const {
    return node_->get_component_in_children<T>(include_inactive);
  }
  template <class T>
  T* get_component_in_parent() const { return node_->get_component_in_parent<T>(); }

  // The registered type of this component (null for unregistered test types).
  const TypeInfo* type_info() const;

  // Routines owned by this component (see engine/time/routine.h to start one).
  void stop_all_routines();
  std::vector<std::shared_ptr<RoutineState>>& routines() { return routines_; }

  virtual void awake() {}
  virtual void on_enable() {}
  virtual void start() {}
  virtual void update() {}
  virtual void fixed_update() {}
  virtual void on_disable() {}
  virtual void on_destroy() {}
  virtual void on_trigger_enter(Collider&) {}

 private:
  friend class Node;
  friend class Scene;
  Node* node_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enable_called_ = false;  // between on_enable and on_disable
  bool destroy_pending_ = false;
  bool destroyed_ = false;  // on_destroy has run
  bool start_queued_ = false;
  std::size_t update_slot_ = static_cast<std::size_t>(-1);
  std::vector<std::shared_ptr<RoutineState>> routines_;
};

// An axis-aligned box in the node's space. Trigger boxes report entering colliders to the
// components of their node (on_trigger_enter), checked by the scene each fixed step.
class Collider : public Component {
 public:
  bool is_trigger = false;
  virtual Bounds world_bounds() const = 0;
};

class BoxCollider : public Collider {
 public:
  Vec3 center{0};
  Vec3 size{1};
  Bounds world_bounds() const override;
};

}  // namespace sv
