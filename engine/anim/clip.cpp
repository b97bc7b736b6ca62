/*
 * Stores keyframe curves grouped into channels, one per node path and property, and writes their
 * values at a given time onto the nodes below a root. Text names such as "position.x" are parsed
 * once, when a curve is added, so sampling works on enums and component indices. A channel finds
 * its node by child indices when it has a route, and by path otherwise. below() cuts out the part
 * of a clip under one node, sharing curve storage that CurveSet copies only when it is changed.
 * The JSON functions and the field codec move clips in and out, either inline or as a resource
 * reference.
 */
#include "engine/anim/clip.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/core/field_json.h"
#include "engine/core/node.h"
#include "engine/render/renderer.h"

namespace sv {
namespace {

struct PropertyName {
  ClipProperty property;
  // The axis (x is 0, w is 3) or the blend shape's index; 0 for active.
  std::size_t component;
};

// Splits at the first dot: "rotation.y" gives rotation and 1, "weights.12" gives weights and 12.
// On failure out is left untouched.
bool parse_property(std::string_view s, PropertyName& out) {
  if (s == "active") {
    out = {ClipProperty::active, 0};
    return true;
  }
  auto dot = s.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view head = s.substr(0, dot), tail = s.substr(dot + 1);
  if (head == "weights") {
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), n);
    // The whole tail must be a number, so "3a" is refused. The upper bound matters because
    // CurveSet::set() grows its list to the index plus one.
    if (ec != std::errc() || end != tail.data() + tail.size() || tail.empty() || n > 1024) return false;
    out = {ClipProperty::weights, n};
    return true;
  }
  ClipProperty p;
  std::size_t components = 3;
  if (head == "position") p = ClipProperty::position;
  else if (head == "rotation") p = ClipProperty::rotation;
  else if (head == "scale") p = ClipProperty::scale;
  else if (head == "quaternion") p = ClipProperty::quaternion, components = 4;
  else return false;
  if (tail.size() != 1) return false;
  // An unknown letter maps to 9, beyond any component count, so the next check refuses it. The
  // same check refuses "position.w", where 3 is not below 3.
  std::size_t c = tail[0] == 'x' ? 0 : tail[0] == 'y' ? 1 : tail[0] == 'z' ? 2 : tail[0] == 'w' ? 3 : 9;
  if (c >= components) return false;
  out = {p, c};
  return true;
}

// The reverse of parse_property(), so written names can be read back. For the axis properties c
// must be 0 to 3.
std::string property_name(ClipProperty p, std::size_t c) {
  static const char* axes = "xyzw";
  switch (p) {
    case ClipProperty::position: return std::string("position.") + axes[c];
    case ClipProperty::rotation: return std::string("rotation.") + axes[c];
    case ClipProperty::quaternion: return std::string("quaternion.") + axes[c];
    case ClipProperty::scale: return std::string("scale.") + axes[c];
    case ClipProperty::active: return "active";
    case ClipProperty::weights: return "weights." + std::to_string(c);
  }
  return "?";
}

// Overwrites the animated components of v.
template <int N, class V>
void apply(const CurveSet& curves, float time, V& v) {
  // Components without a curve keep the value v came in with, which sample() reads from the node.
  for (std::size_t i = 0; i < curves.size() && i < static_cast<std::size_t>(N); ++i)
    if (!curves[i].empty()) v[static_cast<int>(i)] = curves[i].evaluate(time);
}

}  // namespace

// Copy on write: clips made by below() share this storage, so it is cloned before the change when
// another set also holds it.
void CurveSet::set(std::size_t component, AnimationCurve curve) {
  if (!curves_) curves_ = std::make_shared<std::vector<AnimationCurve>>();
  else if (curves_.use_count() > 1) curves_ = std::make_shared<std::vector<AnimationCurve>>(*curves_);
  // Gaps are filled with empty curves: setting component 2 first gives a size of 3 with 0 and 1
  // empty, which readers must skip.
  if (curves_->size() <= component) curves_->resize(component + 1);
  (*curves_)[component] = std::move(curve);
}

// A length set explicitly wins; otherwise it is the latest end time of the curves, or 0 when there
// are none.
float AnimationClip::length() const {
  if (length_ > 0) return length_;
  float end = 0;
  for (auto& ch : channels_)
    for (auto& c : ch.curves)
      if (!c.empty()) end = std::max(end, c.end_time());
  return end;
}

// Adding a curve for a path, property and component that already has one replaces it. An unknown
// property returns an error and leaves the channels as they were.
Result<void> AnimationClip::set_curve(std::string path, std::string_view property, AnimationCurve curve) {
  PropertyName p;
  if (!parse_property(property, p))
    return make_error(ErrorKind::invalid, "clip \"" + name + "\": unknown property \"" + std::string(property) + "\"");
  // From the back: a channel's components arrive one after another, and a glTF clip has a
  // channel for every node it moves.
  ClipChannel* ch = nullptr;
  for (auto it = channels_.rbegin(); it != channels_.rend() && !ch; ++it)
    if (it->property == p.property && it->path == path) ch = &*it;
  if (!ch) {
    channels_.push_back({std::move(path), p.property, {}, nullptr, 0});
    ch = &channels_.back();
  }
  ch->curves.set(p.component, std::move(curve));
  return {};
}

// The result points into this clip's own storage, so don't keep it across changes to the clip. An
// empty curve counts as absent.
const AnimationCurve* AnimationClip::curve(std::string_view path, std::string_view property) const {
  PropertyName p;
  if (!parse_property(property, p)) return nullptr;
  for (auto& c : channels_)
    if (c.path == path && c.property == p.property)
      return p.component < c.curves.size() && !c.curves[p.component].empty() ? &c.curves[p.component] : nullptr;
  return nullptr;
}

// Follows the child indices from route_from on, then checks the name of the node reached. If the
// children were reordered or renamed, so that the check fails, the path lookup below takes over.
Node* AnimationClip::target(Node& root, const ClipChannel& ch) {
  if (ch.route) {
    Node* n = &root;
    for (std::size_t i = ch.route_from; n && i < ch.route->size(); ++i) {
      // An index past the last child ends the walk with null, which leads to the path lookup.
      const std::uint32_t c = (*ch.route)[i];
      n = c < n->child_count() ? n->child(c) : nullptr;
    }
    const auto slash = ch.path.rfind('/');
    const std::string_view last =
        slash == std::string::npos ? std::string_view(ch.path) : std::string_view(ch.path).substr(slash + 1);
    // The root has no name in the path, so it is accepted only for an empty path.
    if (n && (n == &root ? ch.path.empty() : n->name() == last)) return n;
  }
  return root.find(ch.path);
}

// Channels are applied in order, each reading the node's present value first so that components
// without curves survive. A channel whose node isn't found is skipped and the others still apply.
void AnimationClip::sample(Node& root, float time) const {
  for (const ClipChannel& ch : channels_) {
    Node* n = target(root, ch);
    if (!n) continue;
    Transform& t = n->transform();
    switch (ch.property) {
      case ClipProperty::position: {
        Vec3 v = t.local_position();
        apply<3>(ch.curves, time, v);
        t.set_local_position(v);
        break;
      }
      case ClipProperty::rotation: {
        Vec3 v = t.local_euler_angles();
        apply<3>(ch.curves, time, v);
        t.set_local_euler_angles(v);
        break;
      }
      case ClipProperty::quaternion: {
        Quat q = t.local_rotation();
        Vec4 v(q.x, q.y, q.z, q.w);
        apply<4>(ch.curves, time, v);
        // Components are interpolated separately and may come out near zero, which gives no usable
        // direction; the node then keeps its rotation. The constructor takes w first, unlike the
        // x, y, z, w order of the curves.
        if (glm::dot(v, v) > 1e-12f) t.set_local_rotation(Quat(v.w, v.x, v.y, v.z));
        break;
      }
      case ClipProperty::scale: {
        Vec3 v = t.local_scale();
        apply<3>(ch.curves, time, v);
        t.set_local_scale(v);
        break;
      }
      case ClipProperty::active:
        if (!ch.curves.empty() && !ch.curves[0].empty()) {
          // Curve values are numbers, so above 0.5 means on. set_active() is called only when the
          // state differs.
          bool on = ch.curves[0].evaluate(time) > 0.5f;
          if (n->active_self() != on) n->set_active(on);
        }
        break;
      case ClipProperty::weights:
        // Weights on a node without a blend shape renderer are ignored.
        if (auto* r = n->get_component<BlendShapeRenderer>())
          for (std::size_t i = 0; i < ch.curves.size(); ++i)
            if (!ch.curves[i].empty()) r->set_blend_shape_weight(static_cast<int>(i), ch.curves[i].evaluate(time));
        break;
    }
  }
}

// Makes a clip whose paths start at a node further down, keeping only the channels at or below it.
// That node is given by name path and, optionally, by child indices; the indices are used for
// channels that have a route too.
std::shared_ptr<AnimationClip> AnimationClip::below(std::string_view prefix, std::span<const std::uint32_t> route) const {
  auto copy = std::make_shared<AnimationClip>(name);
  copy->loop = loop;
  // Fixes the full clip's length on the copy, so a part whose curves end early still loops in step
  // with the rest.
  copy->length_ = length();
  copy->channels_.reserve(channels_.size());
  for (const ClipChannel& ch : channels_) {
    if (ch.route && !route.empty()) {
      // The same node by index; its path loses as many names as the route loses steps.
      const std::span<const std::uint32_t> own(ch.route->data() + ch.route_from, ch.route->size() - ch.route_from);
      // The channel's remaining route must begin with the given one, or its node lies elsewhere.
      if (own.size() < route.size() || !std::equal(route.begin(), route.end(), own.begin())) continue;
      std::string_view path = ch.path;
      // With a route of two steps, "Frame/Arm/Hand" becomes "Hand" and route_from moves up by 2,
      // while the index list itself stays shared.
      for (std::size_t k = 0; k < route.size(); ++k) {
        const auto slash = path.find('/');
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
      }
      copy->channels_.push_back(
          {std::string(path), ch.property, ch.curves, ch.route, ch.route_from + static_cast<std::uint32_t>(route.size())});
      continue;
    }
    // Matching by name must end at a slash: the prefix "Arm" takes "Arm/Hand" but not "Arm2/Hand".
    std::string_view path = ch.path;
    if (path == prefix) path = {};
    else if (path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/')
      path.remove_prefix(prefix.size() + 1);
    else continue;
    // No route is carried over here, so the copy finds this node by path.
    copy->channels_.push_back({std::string(path), ch.property, ch.curves, nullptr, 0});
  }
  return copy;
}

// Stops at the first problem and returns its message, so a caller gets a whole clip or none. Name,
// length, loop and curves may each be left out.
Result<std::shared_ptr<AnimationClip>> AnimationClip::from_json(const Json& j) {
  if (!j.is_object()) return make_error(ErrorKind::parse, "clip: expected an object");
  auto clip = std::make_shared<AnimationClip>(j.value("name", std::string()));
  // The messages' prefixes are built only for a message: a product's clips have
  // hundreds of curves.
  auto where = [&] { return "clip \"" + clip->name + "\": "; };
  if (auto it = j.find("length"); it != j.end()) {
    if (!it->is_number()) return make_error(ErrorKind::parse, where() + "\"length\" must be a number");
    clip->set_length(it->get<float>());
  }
  if (auto it = j.find("loop"); it != j.end()) {
    if (!it->is_boolean()) return make_error(ErrorKind::parse, where() + "\"loop\" must be true or false");
    clip->loop = it->get<bool>();
  }
  if (auto it = j.find("curves"); it != j.end()) {
    if (!it->is_array()) return make_error(ErrorKind::parse, where() + "\"curves\" must be a list");
    for (std::size_t i = 0; i < it->size(); ++i) {
      const Json& c = (*it)[i];
      auto at = [&] { return where() + "curves[" + std::to_string(i) + "]: "; };
      // A list entry that isn't an object is treated as having no property, so both cases give the
      // same message.
      const auto property = c.is_object() ? c.find("property") : c.end();
      if (property == c.end() || !property->is_string())
        return make_error(ErrorKind::parse, at() + "needs a \"property\"");
      std::string path;
      if (auto p = c.find("path"); p != c.end()) {
        if (!p->is_string()) return make_error(ErrorKind::parse, at() + "\"path\" must be a string");
        path = p->get<std::string>();
      }
      AnimationCurve curve;
      std::string error;
      if (!FieldCodec<AnimationCurve>::from_json(curve, c, error)) return make_error(ErrorKind::parse, at() + error);
      // The error is wrapped again to add the entry's index and to report it as a parse error.
      if (auto r = clip->set_curve(std::move(path), property->get_ref<const std::string&>(), std::move(curve)); !r)
        return make_error(ErrorKind::parse, at() + r.error().message);
    }
  }
  return clip;
}

// Writes one entry per component that has a curve, the flat form from_json() reads. Routes are not
// written, so a clip read back finds its nodes by path.
Json AnimationClip::to_json() const {
  Json curves = Json::array();
  for (auto& ch : channels_)
    for (std::size_t i = 0; i < ch.curves.size(); ++i) {
      if (ch.curves[i].empty()) continue;
      Json c = FieldCodec<AnimationCurve>::to_json(ch.curves[i]);
      c["path"] = ch.path;
      c["property"] = property_name(ch.property, i);
      curves.push_back(std::move(c));
    }
  Json j{{"name", name}, {"loop", loop}, {"curves", std::move(curves)}};
  // Only an explicit length is written; a derived one is worked out again from the curves.
  if (length_ > 0) j["length"] = length_;
  return j;
}

// ---- field codec ---------------------------------------------------------------------------

void FieldCodec<std::shared_ptr<AnimationClip>>::write(const std::shared_ptr<AnimationClip>& v, Json& out,
                                                       WriteContext& ctx) {
  // Embedded and nameless clips are written in full, since a nameless one could not be referred
  // to; others become a reference.
  if (!v) out = nullptr;
  else if (v->embedded || v->name.empty()) out = v->to_json();
  else out = ctx.resource_ref(ResourceKind<AnimationClip>::name, v.get());
}

void FieldCodec<std::shared_ptr<AnimationClip>>::read(std::shared_ptr<AnimationClip>& v, const Json& j,
                                                      ReadContext& ctx) {
  if (j.is_null()) {
    v.reset();
    return;
  }
  // The "curves" key tells an inline clip from a reference, and to_json() writes it even when the
  // list is empty. If parsing fails, v keeps its old clip.
  if (j.is_object() && j.contains("curves")) {
    auto clip = AnimationClip::from_json(j);
    if (!clip) {
      ctx.error(clip.error().message);
      return;
    }
    v = std::move(clip.value());
    // Makes write() put the clip out inline again, even when it has a name.
    v->embedded = true;
    return;
  }
  // A resource of another type also gives null here and is reported as unresolved; v is then
  // empty, unlike after a failed inline clip.
  v = std::dynamic_pointer_cast<AnimationClip>(ctx.resolve_resource(ResourceKind<AnimationClip>::name, j));
  if (!v) ctx.error("unresolved clip reference " + j.dump());
}

}  // namespace sv
