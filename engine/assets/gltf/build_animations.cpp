// glTF animations as the animator's clips: each channel's sampler becomes Hermite curves on
// the target node's position, rotation (quaternion), scale or blend-shape weights, with
// paths from the root of the target's asset or template.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string_view>

#include "engine/anim/clip.h"
#include "engine/assets/gltf/builder.h"
#include "engine/assets/gltf_space.h"
#include "engine/core/node.h"
#include "engine/render/mesh.h"

namespace sv::gltf {
namespace {

// The path of `n` below the root of its tree ("" for the root).
std::string path_below_root(const Node& n) {
  std::string p;
  for (const Node* at = &n; at->parent(); at = at->parent()) p = p.empty() ? at->name() : at->name() + "/" + p;
  return p;
}

enum class Interpolation { linear, step, cubic };

// Keys for one component, whose values (and, for cubic splines, in / out slopes) are
// already in `keys` beside their times: the slopes of the other interpolations.
AnimationCurve make_curve(std::vector<Keyframe> keys, Interpolation how) {
  const std::size_t n = keys.size();
  switch (how) {
    case Interpolation::step:
      for (auto& k : keys) k.out_tangent = k.in_tangent = std::numeric_limits<float>::infinity();
      break;
    case Interpolation::cubic: break;
    case Interpolation::linear:
      for (std::size_t i = 0; i + 1 < n; ++i) {
        const float dt = keys[i + 1].time - keys[i].time;
        const float slope = dt > 0 ? (keys[i + 1].value - keys[i].value) / dt : 0.0f;
        keys[i].out_tangent = slope;
        keys[i + 1].in_tangent = slope;
      }
      if (n > 1) {
        keys[0].in_tangent = keys[0].out_tangent;
        keys[n - 1].out_tangent = keys[n - 1].in_tangent;
      }
      break;
  }
  return AnimationCurve(std::move(keys));
}

enum class Target { position, rotation, scale, weights };

// The same sampler data read for another target of the same kind gives the same curves:
// an exporter shares key times and values between the nodes and clips that move alike.
struct CurveKey {
  int input, output;
  Interpolation how;
  Target target;
  std::size_t width;
  auto operator<=>(const CurveKey&) const = default;
};


// What a channel moves, and the width of one output element.
struct ChannelTarget {
  Target target;
  std::size_t width;
  ClipProperty property;
};

std::optional<Interpolation> interpolation_of(const std::string& name) {
  if (name.empty() || name == "LINEAR") return Interpolation::linear;
  if (name == "STEP") return Interpolation::step;
  if (name == "CUBICSPLINE") return Interpolation::cubic;
  return std::nullopt;
}

// Where an animated node sits: its path and route from its tree's root, that root, and
// whether the path names another node first (siblings may share a name).
struct Place {
  bool known = false;
  bool ambiguous = false;
  Node* root = nullptr;
  std::string path;
  std::shared_ptr<const std::vector<std::uint32_t>> route;
};

Place place_of(Node& node) {
  Place place;
  place.known = true;
  place.path = path_below_root(node);
  auto route = std::make_shared<std::vector<std::uint32_t>>();
  Node* at = &node;
  for (; at->parent(); at = at->parent()) route->push_back(static_cast<std::uint32_t>(at->sibling_index()));
  std::reverse(route->begin(), route->end());
  place.route = std::move(route);
  place.root = at;
  place.ambiguous = at->find(place.path) != &node;
  return place;
}

// A sampler's outputs, flat: one element per key, or (in-slope, value, out-slope) per key
// for splines.
Result<std::vector<float>> flat_outputs(Reader& r, int output, const ChannelTarget& t, const std::string& what) {
  std::vector<float> flat;
  if (t.target == Target::weights) {
    auto out = r.floats<1>(output, what);
    if (!out) return out.error();
    flat.reserve(out->size());
    for (const auto& v : *out) flat.push_back(v.x);
  } else if (t.width == 3) {
    auto out = r.floats<3>(output, what);
    if (!out) return out.error();
    flat.reserve(out->size() * 3);
    for (const auto& v : *out) flat.insert(flat.end(), {v.x, v.y, v.z});
  } else {
    auto out = r.floats<4>(output, what);
    if (!out) return out.error();
    flat.reserve(out->size() * 4);
    for (const auto& v : *out) flat.insert(flat.end(), {v.x, v.y, v.z, v.w});
  }
  return flat;
}

// One curve per component, in the engine's space (x mirrored, weights on its 0-100 scale),
// rotations kept on the short way round.
std::vector<AnimationCurve> curves_of(const std::vector<float>& flat, const std::vector<float>& times,
                                      Interpolation how, const ChannelTarget& t) {
  const std::size_t keys = times.size(), width = t.width;
  const std::size_t per_key = how == Interpolation::cubic ? 3 : 1;
  static const float kPosition[] = {-1, 1, 1}, kRotation[] = {1, -1, -1, 1}, kScale[] = {1, 1, 1};
  const float* sign = t.target == Target::position ? kPosition : t.target == Target::rotation ? kRotation : kScale;
  auto factor = [&](std::size_t comp) { return t.target == Target::weights ? 100.0f : sign[comp]; };
  auto at = [&](std::size_t k, std::size_t part, std::size_t comp) {
    return flat[(k * per_key + part) * width + comp] * factor(comp);
  };
  const std::size_t value_part = how == Interpolation::cubic ? 1 : 0;
  // q and -q are the same rotation; interpolating between them would spin the long way.
  std::vector<float> flip(keys, 1.0f);
  if (t.target == Target::rotation)
    for (std::size_t k = 1; k < keys; ++k) {
      float dot = 0;
      for (std::size_t i = 0; i < 4; ++i) dot += at(k, value_part, i) * at(k - 1, value_part, i) * flip[k - 1];
      flip[k] = dot < 0 ? -1.0f : 1.0f;
    }
  std::vector<AnimationCurve> curves;
  curves.reserve(width);
  for (std::size_t comp = 0; comp < width; ++comp) {
    std::vector<Keyframe> ks(keys);
    for (std::size_t k = 0; k < keys; ++k) {
      ks[k].time = times[k];
      ks[k].value = at(k, value_part, comp) * flip[k];
      if (how == Interpolation::cubic) {
        ks[k].in_tangent = at(k, 0, comp) * flip[k];
        ks[k].out_tangent = at(k, 2, comp) * flip[k];
      }
    }
    curves.push_back(make_curve(std::move(ks), how));
  }
  return curves;
}


// An input's key times, read once per accessor and checked to increase.
template <class What>
Result<const std::vector<float>*> animation_times(Reader& r, std::map<int, std::vector<float>>& known, int input,
                                                  const What& cw) {
  auto at = known.find(input);
  if (at == known.end()) {
    auto read = r.floats<1>(input, cw() + " input");
    if (!read) return read.error();
    std::vector<float> times(read->size());
    for (std::size_t i = 0; i < times.size(); ++i) {
      times[i] = (*read)[i].x;
      if (i > 0 && !(times[i] > times[i - 1])) return r.fail(cw() + ": key times do not increase");
    }
    at = known.emplace(input, std::move(times)).first;
  }
  return &at->second;
}

// What a channel moves; nothing (and `drop` told why) for what a clip cannot play.
template <class What, class Drop>
std::optional<ChannelTarget> channel_target(const tinygltf::AnimationChannel& ch, const tinygltf::Node& gn,
                                            const Bundle& b, const What& cw, const Drop& drop) {
  if (ch.target_path == "translation") return ChannelTarget{Target::position, 3, ClipProperty::position};
  if (ch.target_path == "rotation") return ChannelTarget{Target::rotation, 4, ClipProperty::quaternion};
  if (ch.target_path == "scale") return ChannelTarget{Target::scale, 3, ClipProperty::scale};
  if (ch.target_path == "weights") {
    const std::size_t shapes = gn.mesh >= 0 && b.meshes[static_cast<std::size_t>(gn.mesh)]
                                   ? b.meshes[static_cast<std::size_t>(gn.mesh)]->blend_shape_count()
                                   : 0;
    if (shapes == 0) {
      drop(cw() + " animates the weights of a node without blend shapes");
      return std::nullopt;
    }
    return ChannelTarget{Target::weights, shapes, ClipProperty::weights};
  }
  drop(cw() + " animates \"" + ch.target_path + "\"");
  return std::nullopt;
}

// What a clip's owner should know: a clip over several trees, channels found by a path
// that names another node first.
void clip_warnings(Bundle& b, const std::string& what, ClipOwners& owners, std::vector<std::uint32_t>& root_of,
                   std::size_t ambiguous) {
  if (owners.roots.size() > 1) {
    std::string names;
    for (const Node* r : owners.roots) names += (names.empty() ? "" : ", ") + r->name();
    b.warnings.push_back("bundle " + b.name + ": " + what + " moves the trees of " +
                         std::to_string(owners.roots.size()) + " roots (" + names +
                         "): an animator on one of them plays that tree's channels; by path each root is \"\"");
    owners.root_of = std::move(root_of);
  }
  if (ambiguous)
    b.warnings.push_back("bundle " + b.name + ": " + what + ": " + std::to_string(ambiguous) +
                         " channel(s) target a node whose path names an earlier sibling of the same name: "
                         "the model's animators find the node itself, one that takes the clip by path does not");
}

}  // namespace

// What building the clips keeps: across clips, the curves and key times already read and
// each animated node's place; within one clip, its channels so far.
struct Builder::AnimationsBuild {
  std::map<CurveKey, CurveSet> built;
  std::map<int, std::vector<float>> key_times;  // by input accessor, checked to increase
  std::vector<Place> places;                    // each animated node's, found once
  // Where a clip already has a channel for a (node, target) pair: glTF allows each once per
  // animation; a file that repeats one has the later channel win.
  std::vector<std::array<std::int32_t, 4>> slot;

  std::vector<ClipChannel> channels;
  ClipOwners owners;
  std::vector<std::uint32_t> root_of;  // by channel: an index into owners.roots
  std::size_t ambiguous = 0;

  void begin_clip(std::size_t channel_count) {
    std::fill(slot.begin(), slot.end(), std::array<std::int32_t, 4>{-1, -1, -1, -1});
    channels.clear();
    channels.reserve(channel_count);
    owners = {};
    root_of.clear();
    ambiguous = 0;
  }
};

Result<void> Builder::animations() {
  AnimationsBuild build;
  build.places.resize(m_.nodes.size());
  build.slot.resize(m_.nodes.size());
  clip_owners_.reserve(m_.animations.size());
  for (std::size_t a = 0; a < m_.animations.size(); ++a)
    if (auto r = animation(a, build); !r) return r;
  return {};
}

Result<void> Builder::animation(std::size_t a, AnimationsBuild& build) {
  const auto& ga = m_.animations[a];
  // Messages are spelled out only when there is one to give.
  auto what = [&] { return "animation " + std::to_string(a) + (ga.name.empty() ? "" : " (" + ga.name + ")"); };
  auto clip = std::make_shared<AnimationClip>(ga.name.empty() ? "animation" + std::to_string(a) : ga.name);
  if (ga.extras.Has("loop")) {
    if (auto loop = flag(ga.extras.Get("loop"))) clip->loop = *loop;
    else b_.warnings.push_back("bundle " + b_.name + ": " + what() + ": \"loop\" is not true, false, 0 or 1; ignored");
  }
  build.begin_clip(ga.channels.size());
  for (std::size_t c = 0; c < ga.channels.size(); ++c)
    if (auto r = animation_channel(a, c, build); !r) return r;
  for (auto& ch : build.channels) clip->add_channel(std::move(ch));
  clip_warnings(b_, what(), build.owners, build.root_of, build.ambiguous);
  clip_owners_.push_back(std::move(build.owners));
  b_.clips.push_back(std::move(clip));
  return {};
}

// Channel `c` of animation `a`: its curves (read once for every channel that shares them),
// added to the clip or, for a (node, target) pair the clip has already, in place of that one.
Result<void> Builder::animation_channel(std::size_t a, std::size_t c, AnimationsBuild& build) {
  const auto& ga = m_.animations[a];
  const auto& ch = ga.channels[c];
  auto cw = [&] {
    return "animation " + std::to_string(a) + (ga.name.empty() ? "" : " (" + ga.name + ")") + " channel " +
           std::to_string(c);
  };
  if (ch.sampler < 0 || static_cast<std::size_t>(ch.sampler) >= ga.samplers.size())
    return r_.fail(cw() + " names sampler " + std::to_string(ch.sampler) + ", which does not exist");
  if (ch.target_node < 0) {
    dropped(cw() + " has no target node (an extension's target)");
    return {};
  }
  const auto node_index = static_cast<std::size_t>(ch.target_node);
  if (node_index >= m_.nodes.size())
    return r_.fail(cw() + " targets node " + std::to_string(ch.target_node) + ", which does not exist");
  Node* node = b_.nodes[node_index];
  if (!node) {
    dropped(cw() + " targets node " + std::to_string(ch.target_node) + ", which is in no scene");
    return {};
  }
  const auto& s = ga.samplers[static_cast<std::size_t>(ch.sampler)];
  const std::optional<Interpolation> how = interpolation_of(s.interpolation);
  if (!how) return r_.fail(cw() + ": interpolation \"" + s.interpolation + "\" is not LINEAR, STEP or CUBICSPLINE");

  auto times = animation_times(r_, build.key_times, s.input, cw);
  if (!times) return times.error();
  const std::optional<ChannelTarget> target =
      channel_target(ch, m_.nodes[node_index], b_, cw, [&](const std::string& why) { dropped(why); });
  if (!target) return {};

  const CurveKey key{s.input, s.output, *how, target->target, target->width};
  auto curves_at = build.built.find(key);
  if (curves_at == build.built.end()) {
    auto flat = flat_outputs(r_, s.output, *target, cw() + " output");
    if (!flat) return flat.error();
    const std::size_t keys = (*times)->size(), per_key = *how == Interpolation::cubic ? 3 : 1;
    if (flat->size() != keys * per_key * target->width)
      return r_.fail(cw() + ": " + std::to_string(flat->size() / target->width) + " output values of " +
                     std::to_string(target->width) + " for " + std::to_string(keys) + " keys");
    curves_at = build.built.emplace(key, curves_of(*flat, **times, *how, *target)).first;
  }

  Place& place = build.places[node_index];
  if (!place.known) place = place_of(*node);
  const auto t = static_cast<std::size_t>(target->target);
  if (std::int32_t& at = build.slot[node_index][t]; at >= 0) {
    build.channels[static_cast<std::size_t>(at)].curves = curves_at->second;
    return {};
  } else {
    at = static_cast<std::int32_t>(build.channels.size());
  }
  build.channels.push_back({place.path, target->property, curves_at->second, place.route, 0});
  build.ambiguous += place.ambiguous;
  auto& roots = build.owners.roots;
  auto r = std::find(roots.begin(), roots.end(), place.root);
  if (r == roots.end()) r = roots.insert(r, place.root);
  build.root_of.push_back(static_cast<std::uint32_t>(r - roots.begin()));
  return {};
}

}  // namespace sv::gltf
