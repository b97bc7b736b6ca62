// Animation clips: curves on node properties, found by path from the animated root.
//
//   auto clip = std::make_shared<sv::AnimationClip>("Open");
//   clip->set_curve("Arm", "position.x", sv::AnimationCurve::linear(0, 0, 1, 2));
//   clip->sample(root, 0.5f);  // Arm's local x is now 1
//
// Properties: "position.x|y|z", "rotation.x|y|z" (local Euler degrees),
// "quaternion.x|y|z|w" (local rotation, normalised after sampling), "scale.x|y|z",
// "active" (> 0.5 is active) and "weights.N" (blend shape N of the node's
// BlendShapeRenderer, 0-100). Components without a curve keep their current value.
//
// Clip files (also inline in an Animator state):
//   {"name": "Open", "length": 1, "loop": false,
//    "curves": [{"path": "Arm", "property": "position.x", "keys": [[0, 0], [1, 2]]}]}
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/curve.h"
#include "engine/core/field.h"
#include "engine/core/fwd.h"
#include "engine/core/object.h"
#include "engine/core/result.h"

namespace sv {

enum class ClipProperty { position, rotation, quaternion, scale, active, weights };

// A channel's curves by component; an empty curve leaves its component alone. Copies share
// the curves until one of them changes: a model's clips put the same curves on many nodes,
// and an animator's rebased copy of a clip repeats every channel.
class CurveSet {
 public:
  CurveSet() = default;
  CurveSet(std::vector<AnimationCurve> curves)  // NOLINT: a list of curves is a set
      : curves_(curves.empty() ? nullptr : std::make_shared<std::vector<AnimationCurve>>(std::move(curves))) {}

  std::size_t size() const { return curves_ ? curves_->size() : 0; }
  bool empty() const { return size() == 0; }
  const AnimationCurve& operator[](std::size_t component) const { return (*curves_)[component]; }
  const AnimationCurve* begin() const { return curves_ ? curves_->data() : nullptr; }
  const AnimationCurve* end() const { return curves_ ? curves_->data() + curves_->size() : nullptr; }
  // Grows to take `component`; other copies keep what they had.
  void set(std::size_t component, AnimationCurve curve);

 private:
  std::shared_ptr<std::vector<AnimationCurve>> curves_;
};

struct ClipChannel {
  std::string path;  // "" is the animated root itself
  ClipProperty property = ClipProperty::position;
  CurveSet curves;
  // For a clip made for the very tree it animates (a model's own animations): the target
  // as child indices from the animated root, those from `route_from` on. Sibling names
  // need not be unique, so a path may name another node first; the route does not. A route
  // that no longer ends at a node of the path's last name (the tree changed since) gives
  // way to the path. Null: by path only.
  std::shared_ptr<const std::vector<std::uint32_t>> route;
  std::uint32_t route_from = 0;
};

class AnimationClip : public Resource {
 public:
  AnimationClip() = default;
  explicit AnimationClip(std::string clip_name) { name = std::move(clip_name); }

  bool loop = false;
  // Read inline from an animator's state (written back inline, not by name).
  bool embedded = false;

  // The explicit length if one was set (> 0), else the time of the last key.
  float length() const;
  void set_length(float seconds) { length_ = seconds; }

  // Refused (kind invalid) for an unknown property name.
  Result<void> set_curve(std::string path, std::string_view property, AnimationCurve curve);
  // A whole channel, for a caller that knows the clip has none yet on that path and
  // property (a reader of a format that forbids two): no search.
  void add_channel(ClipChannel channel) { channels_.push_back(std::move(channel)); }
  void reserve_channels(std::size_t n) { channels_.reserve(n); }
  const AnimationCurve* curve(std::string_view path, std::string_view property) const;
  const std::vector<ClipChannel>& channels() const { return channels_; }

  // Writes the pose at `time` (seconds, used as given: the caller wraps or clamps) into the
  // nodes below `root`. Paths that name no node are skipped.
  void sample(Node& root, float time) const;

  // A copy for an animator on the node at `prefix` (a path from the clip's root, not ""):
  // only the channels at or below it, with paths from there; same length and loop. Routed
  // channels are kept by `route` (the same node as child indices), path-only ones by
  // `prefix`.
  std::shared_ptr<AnimationClip> below(std::string_view prefix, std::span<const std::uint32_t> route = {}) const;
  // Where the target node of a channel is below `root`, or null.
  static Node* target(Node& root, const ClipChannel& channel);

  static Result<std::shared_ptr<AnimationClip>> from_json(const Json& j);
  Json to_json() const;

 private:
  std::vector<ClipChannel> channels_;
  float length_ = 0;
};

template <>
struct ResourceKind<AnimationClip> {
  static constexpr const char* name = "clip";
};

// A clip field is either a resource reference ({"clip": "Open"} or "Open") or a clip
// written inline (an object with "curves"). Embedded or unnamed clips are written inline.
template <>
struct FieldCodec<std::shared_ptr<AnimationClip>> {
  static void write(const std::shared_ptr<AnimationClip>& v, Json& out, WriteContext& ctx);
  static void read(std::shared_ptr<AnimationClip>& v, const Json& j, ReadContext& ctx);
  static void remap(std::shared_ptr<AnimationClip>&, const Remapper&) {}
};

}  // namespace sv
