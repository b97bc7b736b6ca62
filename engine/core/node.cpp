/*
 * Works out world poses through the parent chain and keeps the tree's ownership, order and active
 * state in step. A Transform stores only its local pose, so world reads and writes go up through
 * the parents each time. A node is owned by its parent's children_ or, without a parent, by the
 * scene's roots_; reordering and reparenting move the owning pointer within or between those
 * lists. Both set_active and set_parent end in update_active_in_hierarchy, which carries the
 * effective flag down the tree and runs the component hooks where it changes.
 */
#include "engine/core/node.h"

#include <algorithm>
#include <cassert>

#include "engine/core/component.h"
#include "engine/core/require.h"
#include "engine/core/scene.h"

namespace sv {

// ---- Transform -------------------------------------------------------------------------

Vec3 Transform::local_euler_angles() const { return euler_from_quat(local_rotation_); }
void Transform::set_local_euler_angles(Vec3 d) { local_rotation_ = quat_from_euler(d); }

Vec3 Transform::position() const {
  Node* p = node_.parent();
  return p ? p->transform().transform_point(local_position_) : local_position_;
}

void Transform::set_position(Vec3 world) {
  Node* p = node_.parent();
  local_position_ = p ? p->transform().inverse_transform_point(world) : world;
}

Quat Transform::rotation() const {
  Node* p = node_.parent();
  return p ? glm::normalize(p->transform().rotation() * local_rotation_) : local_rotation_;
}

void Transform::set_rotation(Quat world) {
  Node* p = node_.parent();
  // World is parent * local, so local is inverse(parent) * world.
  local_rotation_ = glm::normalize(p ? glm::inverse(p->transform().rotation()) * world : world);
}

Vec3 Transform::euler_angles() const { return euler_from_quat(rotation()); }
void Transform::set_euler_angles(Vec3 d) { set_rotation(quat_from_euler(d)); }

Vec3 Transform::lossy_scale() const {
  Node* p = node_.parent();
  // A per-axis product that ignores rotation, so it is only approximate when a rotated node sits
  // under a non-uniformly scaled parent.
  return p ? p->transform().lossy_scale() * local_scale_ : local_scale_;
}

Mat4 Transform::local_matrix() const {
  Mat4 m = glm::mat4_cast(local_rotation_);
  // Scaling the rotation's columns gives R * S: a point is scaled first, then rotated, then moved.
  m[0] *= local_scale_.x;
  m[1] *= local_scale_.y;
  m[2] *= local_scale_.z;
  m[3] = Vec4(local_position_, 1.0f);
  return m;
}

Mat4 Transform::local_to_world() const {
  Node* p = node_.parent();
  return p ? p->transform().local_to_world() * local_matrix() : local_matrix();
}

Mat4 Transform::world_to_local() const { return glm::inverse(local_to_world()); }
Vec3 Transform::transform_point(Vec3 local) const { return sv::transform_point(local_to_world(), local); }
Vec3 Transform::inverse_transform_point(Vec3 world) const {
  return sv::transform_point(world_to_local(), world);
}
Vec3 Transform::transform_direction(Vec3 local) const { return rotation() * local; }
Vec3 Transform::inverse_transform_direction(Vec3 world) const {
  return glm::inverse(rotation()) * world;
}

void Transform::look_at(Vec3 target, Vec3 up) {
  Vec3 f = target - position();
  // A target within 1e-6 units gives no usable direction to normalize, so the rotation stays as it
  // is.
  if (glm::dot(f, f) < 1e-12f) return;
  set_rotation(quat_look_rotation(f, up));
}

// ---- Node ------------------------------------------------------------------------------

Node::Node(Scene& scene, std::string name) : scene_(&scene), name_(std::move(name)), transform_(*this) {}

Node::~Node() {
  // Children first, then own components, so nothing outlives what it may point at.
  children_.clear();
  components_.clear();
}

bool Node::is_doomed(const Component& c) { return c.destroyed_; }

Node& Node::root() {
  Node* n = this;
  while (n->parent_) n = n->parent_;
  return *n;
}

std::vector<Node*> Node::children() const {
  std::vector<Node*> out;
  out.reserve(children_.size());
  for (auto& c : children_) out.push_back(c.get());
  return out;
}

std::size_t Node::sibling_index() const {
  const auto& list = parent_ ? parent_->children_ : scene_->roots_;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == this) return i;
  return 0;
}

void Node::set_sibling_index(std::size_t index) {
  auto& list = parent_ ? parent_->children_ : scene_->roots_;
  std::size_t from = sibling_index();
  auto owned = std::move(list[from]);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
  // The index counts positions with this node already taken out: in [A, B, C], moving A to 1 gives
  // [B, A, C], and 2 or more puts it last.
  index = std::min(index, list.size());
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), std::move(owned));
}

// A node counts as a child of itself, which is how set_parent also refuses to put a node under
// itself.
bool Node::is_child_of(const Node& ancestor) const {
  for (const Node* n = this; n; n = n->parent_)
    if (n == &ancestor) return true;
  return false;
}

void Node::set_parent(Node* parent, bool keep_world) {
  if (parent == parent_) return;
  assert((!parent || &parent->scene() == scene_) && "Node::set_parent: parent in another scene");
  if (parent && parent->is_child_of(*this)) return;  // would make a cycle
  // Read before relinking, because these are computed through parent_, which still names the old
  // parent here.
  Vec3 wp = transform_.position();
  Quat wr = transform_.rotation();
  Vec3 ws = transform_.lossy_scale();

  auto& from = parent_ ? parent_->children_ : scene_->roots_;
  std::unique_ptr<Node> owned;
  for (auto it = from.begin(); it != from.end(); ++it)
    if (it->get() == this) {
      owned = std::move(*it);
      from.erase(it);
      break;
    }
  assert(owned && "Node::set_parent: node not found under its parent");
  parent_ = parent;
  (parent ? parent->children_ : scene_->roots_).push_back(std::move(owned));

  if (keep_world) {
    transform_.set_position(wp);
    transform_.set_rotation(wr);
    Vec3 ps = parent ? parent->transform().lossy_scale() : Vec3(1);
    // Per axis, local is world over parent: 6 under a parent scale of 2 becomes 3. A parent scale
    // of 0 can't be divided out, so the world value is kept.
    transform_.set_local_scale(Vec3(ps.x != 0 ? ws.x / ps.x : ws.x, ps.y != 0 ? ws.y / ps.y : ws.y,
                                    ps.z != 0 ? ws.z / ps.z : ws.z));
  }
  update_active_in_hierarchy(parent ? parent->active_in_hierarchy_ : true);
}

Node* Node::find(std::string_view path) const {
  const Node* n = this;
  while (!path.empty() && n) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    // Empty parts are skipped, so "A//B" finds the same node as "A/B"; an empty path returns this
    // node. Among siblings of one name only the first is followed, with no backtracking.
    if (part.empty()) continue;
    const Node* next = nullptr;
    for (auto& c : n->children_)
      if (c->name_ == part) {
        next = c.get();
        break;
      }
    n = next;
  }
  return const_cast<Node*>(n);
}

std::string Node::path() const {
  std::string p = name_;
  for (const Node* n = parent_; n; n = n->parent_) p = n->name_ + "/" + p;
  return p;
}

void Node::set_active(bool active) {
  if (active_self_ == active) return;
  active_self_ = active;
  update_active_in_hierarchy(parent_ ? parent_->active_in_hierarchy_ : true);
}

void Node::update_active_in_hierarchy(bool parent_active) {
  bool now = parent_active && active_self_;
  // An unchanged effective flag ends the walk here, since the nodes below depend on nothing else
  // from above.
  if (now == active_in_hierarchy_) return;
  active_in_hierarchy_ = now;
  Ref<Node> self(this);
  // In a dormant scene only the flags are carried down; no component hooks are called from here,
  // so the children can be walked without a snapshot.
  if (scene_->dormant()) {
    for (auto& c : children_) c->update_active_in_hierarchy(active_in_hierarchy_);
    return;
  }
  // Hooks may remove components or children (their own included) or toggle this node again:
  // walk snapshots, and stop once a nested toggle has taken over.
  std::vector<Ref<Component>> comps;
  comps.reserve(components_.size());
  for (auto& c : components_) comps.emplace_back(c.get());
  for (auto& guard : comps) {
    if (!self || active_in_hierarchy_ != now) return;
    Component* c = guard.get();
    if (!c || c->destroyed_) continue;
    if (now) {
      // The flag is set before the call, so a nested toggle inside awake() cannot run it a second
      // time.
      if (!c->awoken_) {
        c->awoken_ = true;
        dispatch(c, [&] { c->awake(); });
      }
      // awake() may have destroyed the component, disabled it or deactivated the node, so all
      // three are checked again.
      if (guard && c->enabled_ && active_in_hierarchy_) scene_->activate_component(*c);
    } else {
      scene_->deactivate_component(*c);
      if (guard) c->stop_all_routines();
    }
  }
  if (!self || active_in_hierarchy_ != now) return;
  std::vector<Ref<Node>> kids;
  kids.reserve(children_.size());
  for (auto& k : children_) kids.emplace_back(k.get());
  for (auto& kid : kids) {
    if (!self || active_in_hierarchy_ != now) return;
    // A child moved elsewhere by a hook is skipped; set_parent has already updated it for its new
    // parent.
    if (kid && kid->parent_ == this) kid->update_active_in_hierarchy(active_in_hierarchy_);
  }
}

Component& Node::attach(std::unique_ptr<Component> component) {
  Component& c = *component;
  // The owner is set and the component stored before the scene is told, so the scene sees it in
  // place. The returned reference survives growth of components_, which moves only the owning
  // pointers.
  c.node_ = this;
  components_.push_back(std::move(component));
  scene_->on_component_attached(c);
  return c;
}

}  // namespace sv
