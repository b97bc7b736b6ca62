/*
 * Stops a component's coroutines, on request or at destruction, and passes enable changes and
 * removal on to the scene that holds its node.
 */
#include "engine/core/component.h"

#include "engine/core/registry.h"
#include "engine/core/scene.h"

namespace sv {

void RoutineState::stop() {
  if (!alive) return;
  alive = false;
  // A routine that stops itself is released by whoever resumed it, once it suspends.
  if (!running && root) {
    auto h = root;
    // Cleared before destroy(), so no handle to a freed frame is left behind.
    root = {};
    h.destroy();
  }
}

Component::~Component() {
  stop_all_routines();
  if (node_ && update_slot_ != static_cast<std::size_t>(-1)) node_->scene().forget_component(*this);
}

void Component::set_enabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (!node_ || !node_->active_in_hierarchy() || destroyed_) return;
  if (enabled)
    node_->scene().activate_component(*this);
  else
    node_->scene().deactivate_component(*this);
}

const TypeInfo* Component::type_info() const { return Registry::instance().find(typeid(*this)); }

void Component::stop_all_routines() {
  // Taken out first: destroying a frame runs its locals' destructors, which could otherwise change
  // routines_ during the loop.
  auto list = std::move(routines_);
  routines_.clear();
  for (auto& r : list) r->stop();
}

Bounds BoxCollider::world_bounds() const {
  return transform_bounds(transform().local_to_world(), Bounds{center, size * 0.5f});
}

}  // namespace sv
