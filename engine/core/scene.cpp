/*
 * Owns the node tree and drives its components through awake, enable, start, updates, disable and
 * destroy. Attaching a component registers it for updates and may wake it; activation queues its
 * start, which run_starts delivers, and the update passes skip it until then. Destruction is
 * either queued for flush_destroyed or done at once, and both ways end in the same removal
 * routines. Component hooks run through dispatch and may remove nodes or components, so the code
 * holds Ref guards and tests them again after a hook.
 */
#include "engine/core/scene.h"

#include <algorithm>
#include <cassert>

#include "engine/core/require.h"

namespace sv {
namespace {
Scene* g_active = nullptr;
constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
}  // namespace

Scene::Scene(bool dormant) : dormant_(dormant) {
  // The first live scene becomes the active one by itself; later ones need make_active.
  if (!g_active && !dormant) g_active = this;
}

Scene::~Scene() {
  // Clearing comes first, so farewell hooks still run with the scene's members intact and, if it
  // was active, with active() still returning it.
  clear();
  if (g_active == this) g_active = nullptr;
}

Scene* Scene::active() { return g_active; }
void Scene::make_active() { g_active = this; }

Node& Scene::create_node(std::string name, Node* parent) {
  assert((!parent || &parent->scene() == this) && "Scene::create_node: parent in another scene");
  std::unique_ptr<Node> owned(new Node(*this, std::move(name)));
  // Taken before the owning pointer is moved into a list, since owned is null afterwards.
  Node& n = *owned;
  if (parent) {
    n.parent_ = parent;
    n.active_in_hierarchy_ = parent->active_in_hierarchy_;
    parent->children_.push_back(std::move(owned));
  } else {
    roots_.push_back(std::move(owned));
  }
  return n;
}

std::vector<Node*> Scene::roots() const {
  std::vector<Node*> out;
  for (auto& r : roots_) out.push_back(r.get());
  return out;
}

Node* Scene::find(std::string_view name_or_path) const {
  // With "Root/Child/Leaf", roots named "Root" are asked for "Child/Leaf". Several roots may share
  // the name, so a failed search goes on to the next.
  auto slash = name_or_path.find('/');
  if (slash != std::string_view::npos) {
    std::string_view first = name_or_path.substr(0, slash);
    for (auto& r : roots_)
      if (r->name() == first)
        if (Node* n = r->find(name_or_path.substr(slash + 1))) return n;
    return nullptr;
  }
  // A plain name matches a root first, even an inactive one; the search below the roots sees
  // active nodes alone.
  for (auto& r : roots_)
    if (r->name() == name_or_path) return r.get();
  Node* found = nullptr;
  for (auto& r : roots_) {
    r->visit([&](Node& n) {
      if (found || !n.active_in_hierarchy()) return false;
      if (n.name() == name_or_path) found = &n;
      return !found;
    });
    if (found) break;
  }
  return found;
}

Node* Scene::find_with_tag(std::string_view tag) const {
  Node* found = nullptr;
  for (auto& r : roots_) {
    r->visit([&](Node& n) {
      // Below a node scheduled for destruction everything is doomed too.
      if (found || !n.active_in_hierarchy() || n.destroy_pending()) return false;
      if (n.tag() == tag) found = &n;
      return !found;
    });
    if (found) break;
  }
  return found;
}

std::vector<Node*> Scene::find_all_with_tag(std::string_view tag) const {
  std::vector<Node*> out;
  for (auto& r : roots_)
    r->visit([&](Node& n) {
      if (!n.active_in_hierarchy()) return false;
      if (n.tag() == tag) out.push_back(&n);
      return true;
    });
  return out;
}

// ---- lifecycle -------------------------------------------------------------------------

void Scene::on_component_attached(Component& c) {
  if (dormant_) return;
  // The slot is the component's index in update_list_, which lets forget_component clear it
  // without a search. It must be kept in step whenever the list is compacted.
  c.update_slot_ = update_list_.size();
  update_list_.push_back(&c);
  if (auto* col = dynamic_cast<Collider*>(&c)) colliders_.emplace_back(col);
  ++live_components_;
  if (!c.node_->active_in_hierarchy()) return;  // awake waits for the first activation
  // awake may destroy its own component, so the guard is tested before c is touched again.
  Ref<Component> guard(&c);
  c.awoken_ = true;
  dispatch(&c, [&] { c.awake(); });
  if (guard && c.enabled_ && c.node_->active_in_hierarchy() && !c.destroyed_) activate_component(c);
}

void Scene::activate_component(Component& c) {
  if (dormant_) return;
  if (!c.enable_called_) {
    // Set before the hook, so a nested activation from inside on_enable does not call it a second
    // time.
    c.enable_called_ = true;
    Ref<Component> guard(&c);
    dispatch(&c, [&] { c.on_enable(); });
    if (!guard) return;
  }
  // start runs once in a component's life, while on_enable can repeat; the queued flag keeps a
  // component that is toggled off and on from being queued twice.
  if (!c.started_ && !c.start_queued_) {
    c.start_queued_ = true;
    start_queue_.push_back(&c);
  }
}

void Scene::deactivate_component(Component& c) {
  if (dormant_) return;
  // Pairs the hooks: on_disable runs just after an on_enable that has not yet been answered by
  // one.
  if (!c.enable_called_) return;
  c.enable_called_ = false;
  dispatch(&c, [&] { c.on_disable(); });
}

void Scene::forget_component(Component& c) {
  if (c.update_slot_ == kNoSlot) return;
  // The slot is nulled, not erased, so an update pass that is under way keeps its index and the
  // other components' slots stay valid.
  update_list_[c.update_slot_] = nullptr;
  c.update_slot_ = kNoSlot;
  ++null_slots_;
  --live_components_;
}

void Scene::run_starts() {
  std::vector<Ref<Component>> queue;
  // The swap leaves start_queue_ empty, so components activated by a start hook wait for the next
  // call.
  queue.swap(start_queue_);
  for (std::size_t i = 0; i < queue.size(); ++i) {
    Component* c = queue[i].get();
    if (!c) continue;
    // Cleared even if the start is skipped below, so that a component disabled in the meantime can
    // be queued again when it is next enabled.
    c->start_queued_ = false;
    if (c->started_ || c->destroyed_ || !c->is_active_and_enabled()) continue;
    c->started_ = true;
    dispatch(c, [&] { c->start(); });
  }
}

void Scene::run_fixed_update() {
  // The count is fixed up front: components attached during the pass are appended beyond n and are
  // not visited until a later pass.
  std::size_t n = update_list_.size();
  for (std::size_t i = 0; i < n && i < update_list_.size(); ++i) {
    Component* c = update_list_[i];
    if (c && c->started_ && !c->destroyed_ && c->is_active_and_enabled())
      dispatch(c, [&] { c->fixed_update(); });
  }
  check_triggers();
}

void Scene::run_updates() {
  std::size_t n = update_list_.size();
  for (std::size_t i = 0; i < n && i < update_list_.size(); ++i) {
    Component* c = update_list_[i];
    if (c && c->started_ && !c->destroyed_ && c->is_active_and_enabled()) dispatch(c, [&] { c->update(); });
  }
}

void Scene::check_triggers() {
  std::vector<Collider*> colliders;
  bool any_trigger = false;
  // Drops colliders that have been destroyed since the last check.
  std::erase_if(colliders_, [](const Ref<Collider>& r) { return !r; });
  for (auto& r : colliders_)
    if (Collider* col = r.get(); col->is_active_and_enabled()) {
      colliders.push_back(col);
      any_trigger |= col->is_trigger;
    }
  if (!any_trigger) {
    // With no active trigger nothing can be touching, and forgetting the pairs lets a trigger
    // enabled later report its contacts afresh.
    touching_.clear();
    return;
  }
  decltype(touching_) now;
  for (Collider* t : colliders) {
    if (!t->is_trigger) continue;
    Bounds tb = t->world_bounds();
    for (Collider* o : colliders) {
      // Colliders on one node never trigger each other.
      if (o == t || &o->node() == &t->node()) continue;
      Bounds ob = o->world_bounds();
      // Boxes overlap when the centre distance is at most the summed extents on every axis.
      // Centres 3 apart on x with extents 1 and 2 give 3 > 3, which is false, so boxes that just
      // touch count.
      Vec3 d = glm::abs(tb.center - ob.center), e = tb.extents + ob.extents;
      if (d.x > e.x || d.y > e.y || d.z > e.z) continue;
      // The pair is ordered, trigger first, so two overlapping triggers make two pairs and each
      // side gets its own event.
      auto key = std::make_pair(t->instance_id(), o->instance_id());
      now.push_back(key);
      // on_trigger_enter fires just for pairs absent from the previous check. Staying in contact
      // is silent, and parting then meeting again fires once more.
      if (std::find(touching_.begin(), touching_.end(), key) == touching_.end()) {
        Ref<Collider> other(o);
        for (Component* c : t->node().get_components<Component>())
          if (other && c->is_active_and_enabled()) dispatch(c, [&] { c->on_trigger_enter(*o); });
      }
    }
  }
  touching_ = std::move(now);
}

// ---- destruction -----------------------------------------------------------------------

void Scene::destroy(Object& object) {
  // The pending flag makes repeated requests harmless: an object enters the queue once.
  if (auto* n = dynamic_cast<Node*>(&object)) {
    if (n->destroy_pending_) return;
    n->destroy_pending_ = true;
  } else if (auto* c = dynamic_cast<Component*>(&object)) {
    if (c->destroy_pending_) return;
    c->destroy_pending_ = true;
  }
  destroy_queue_.emplace_back(&object);
}

void Scene::destroy_immediate(Object& object) {
  if (auto* n = dynamic_cast<Node*>(&object))
    remove_node_now(*n);
  else if (auto* c = dynamic_cast<Component*>(&object))
    remove_component_now(*c);
}

void Scene::flush_destroyed() {
  while (!destroy_queue_.empty()) {
    // Hooks may queue further objects while this batch is removed. They land in the emptied queue
    // and the outer loop takes them in the same flush.
    std::vector<Ref<Object>> queue;
    queue.swap(destroy_queue_);
    for (auto& ref : queue)
      if (Object* o = ref.get()) destroy_immediate(*o);
  }
  // Compacts when there are over 64 null slots and they exceed a quarter of the list: 65 nulls in
  // 259 entries qualify (260 > 259), in 260 they do not. Order is kept, and each slot index is
  // rewritten to match.
  if (null_slots_ > 64 && null_slots_ * 4 > update_list_.size()) {
    std::erase(update_list_, nullptr);
    for (std::size_t i = 0; i < update_list_.size(); ++i) update_list_[i]->update_slot_ = i;
    null_slots_ = 0;
  }
}

// Runs the farewell hooks of a subtree, children first.
void Scene::farewell(Node& n) {
  Ref<Node> self(&n);
  // A child's hook may remove siblings or this very node, hence the test of self and the fresh
  // bounds check on each step.
  for (std::size_t i = n.child_count(); i-- > 0 && self;)
    if (i < n.child_count()) farewell(*n.child(i));
  if (!self) return;  // a child's hook removed this subtree
  // Components that never woke (a dormant scene's, an inactive node's) have no hook to run
  // and nothing to stop: marked at once, with no snapshot.
  bool hooks = false;
  for (std::size_t i = 0; i < n.component_count() && !hooks; ++i) {
    const Component* c = n.component(i);
    hooks = !c->destroyed_ && (c->enable_called_ || c->awoken_ || !c->routines_.empty());
  }
  if (!hooks) {
    for (std::size_t i = 0; i < n.component_count(); ++i) n.component(i)->destroyed_ = true;
    return;
  }
  // A hook may remove a component (its own included): walk a snapshot so none is skipped.
  std::vector<Ref<Component>> comps;
  comps.reserve(n.component_count());
  for (std::size_t i = 0; i < n.component_count(); ++i) comps.emplace_back(n.component(i));
  for (auto& guard : comps) {
    // Once a hook has removed the node, its remaining components are gone with it.
    if (!self) return;
    Component* c = guard.get();
    if (!c || c->destroyed_) continue;
    if (c->enable_called_) {
      c->enable_called_ = false;
      dispatch(c, [&] { c->on_disable(); });
    }
    // on_disable may have removed the component. Otherwise its routines stop before on_destroy
    // runs, and destroyed_ is already set then, so a nested removal returns early.
    if (!guard) continue;
    c->stop_all_routines();
    c->destroyed_ = true;
    if (c->awoken_) dispatch(c, [&] { c->on_destroy(); });
  }
}

void Scene::remove_node_now(Node& node) {
  Ref<Node> self(&node);
  node.destroy_pending_ = true;
  farewell(node);
  if (!self) return;  // a hook already removed it
  auto& list = node.parent_ ? node.parent_->children_ : roots_;
  // From the back: clearing a scene removes its last root first.
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (it->get() == &node) {
      // Ownership leaves the list before the node is deleted, so its destructor runs against a
      // list that no longer holds it. For a reverse iterator, next(it).base() points at the same
      // element as it.
      std::unique_ptr<Node> doomed = std::move(*it);
      list.erase(std::next(it).base());
      doomed.reset();
      return;
    }
}

void Scene::remove_component_now(Component& c) {
  // Ends re-entry, as when on_destroy asks for its own component to be removed.
  if (c.destroyed_) return;
  Ref<Component> guard(&c);
  if (c.enable_called_) {
    c.enable_called_ = false;
    dispatch(&c, [&] { c.on_disable(); });
  }
  if (!guard) return;
  c.stop_all_routines();
  c.destroyed_ = true;
  if (c.awoken_) dispatch(&c, [&] { c.on_destroy(); });
  if (!guard) return;
  auto& list = c.node_->components_;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->get() == &c) {
      std::unique_ptr<Component> doomed = std::move(*it);
      list.erase(it);
      doomed.reset();
      return;
    }
}

void Scene::clear() {
  // The loop looks at roots_ afresh each time, so roots created by a farewell hook are removed
  // too.
  clearing_ = true;
  while (!roots_.empty()) remove_node_now(*roots_.back());
  destroy_queue_.clear();
  start_queue_.clear();
  clearing_ = false;
}

void Scene::keep_on_screen_change(Node& node) {
  // Keeping works on whole trees: naming a deep child keeps its root and everything under it.
  Node& root = node.root();
  for (auto& k : kept_)
    if (k.get() == &root) return;
  kept_.emplace_back(&root);
}

void Scene::unload_screen() {
  std::erase_if(kept_, [](const Ref<Node>& r) { return !r; });
  for (std::size_t i = roots_.size(); i-- > 0;) {
    // Hooks may have removed several roots since the last step, leaving i past the end.
    if (i >= roots_.size()) continue;
    Node* r = roots_[i].get();
    bool keep = false;
    for (auto& k : kept_) keep |= k.get() == r;
    if (!keep) remove_node_now(*r);
  }
  destroy_queue_.clear();
}

void destroy(Object& object) {
  // The object's own scene handles it, which need not be the active one.
  if (auto* n = dynamic_cast<Node*>(&object))
    n->scene().destroy(object);
  else if (auto* c = dynamic_cast<Component*>(&object))
    c->scene().destroy(object);
}
void destroy(Object* object) {
  if (object) destroy(*object);
}
void destroy_immediate(Object& object) {
  if (auto* n = dynamic_cast<Node*>(&object))
    n->scene().destroy_immediate(object);
  else if (auto* c = dynamic_cast<Component*>(&object))
    c->scene().destroy_immediate(object);
}
void destroy_immediate(Object* object) {
  if (object) destroy_immediate(*object);
}

}  // namespace sv
