// glTF animations as the animator's clips: each channel's sampler becomes Hermite curves on
// the target node's position, rotation (quaternion), scale or blend-shape weights, with
// paths from the root of the target's asset or template.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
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

}  // namespace

Result<void> Builder::animations() {
  std::map<CurveKey, CurveSet> built;
  std::map<int, std::vector<float>> key_times;  // by input accessor, checked to increase
  // Each animated node's place, found once: its path and route from its tree's root, that
  // root, and whether the path names another node first (siblings may share a name).
  struct Place {
    bool known = false;
    bool ambiguous = false;
    Node* root = nullptr;
    std::string path;
    std::shared_ptr<const std::vector<std::uint32_t>> route;
  };
  std::vector<Place> places(m_.nodes.size());
  // Where a clip already has a channel for a (node, target) pair: glTF allows each once per
  // animation; a file that repeats one has the later channel win.
  std::vector<std::array<std::int32_t, 4>> slot(m_.nodes.size());
  clip_owners_.reserve(m_.animations.size());

  for (std::size_t a = 0; a < m_.animations.size(); ++a) {
    const auto& ga = m_.animations[a];
    // Messages are spelled out only when there is one to give.
    auto what = [&] { return "animation " + std::to_string(a) + (ga.name.empty() ? "" : " (" + ga.name + ")"); };
    auto clip = std::make_shared<AnimationClip>(ga.name.empty() ? "animation" + std::to_string(a) : ga.name);
    if (ga.extras.Has("loop")) {
      if (auto loop = flag(ga.extras.Get("loop"))) clip->loop = *loop;
      else b_.warnings.push_back("bundle " + b_.name + ": " + what() + ": \"loop\" is not true, false, 0 or 1; ignored");
    }
    std::fill(slot.begin(), slot.end(), std::array<std::int32_t, 4>{-1, -1, -1, -1});
    std::vector<ClipChannel> channels;
    channels.reserve(ga.channels.size());
    ClipOwners owners;
    std::vector<std::uint32_t> root_of;  // by channel: an index into owners.roots
    std::size_t ambiguous = 0;

    for (std::size_t c = 0; c < ga.channels.size(); ++c) {
      const auto& ch = ga.channels[c];
      auto cw = [&] { return what() + " channel " + std::to_string(c); };
      if (ch.sampler < 0 || static_cast<std::size_t>(ch.sampler) >= ga.samplers.size())
        return r_.fail(cw() + " names sampler " + std::to_string(ch.sampler) + ", which does not exist");
      if (ch.target_node < 0) {
        dropped(cw() + " has no target node (an extension's target)");
        continue;
      }
      const auto node_index = static_cast<std::size_t>(ch.target_node);
      if (node_index >= m_.nodes.size())
        return r_.fail(cw() + " targets node " + std::to_string(ch.target_node) + ", which does not exist");
      Node* node = b_.nodes[node_index];
      if (!node) {
        dropped(cw() + " targets node " + std::to_string(ch.target_node) + ", which is in no scene");
        continue;
      }
      const auto& s = ga.samplers[static_cast<std::size_t>(ch.sampler)];
      Interpolation how = Interpolation::linear;
      if (s.interpolation == "STEP") how = Interpolation::step;
      else if (s.interpolation == "CUBICSPLINE") how = Interpolation::cubic;
      else if (!s.interpolation.empty() && s.interpolation != "LINEAR")
        return r_.fail(cw() + ": interpolation \"" + s.interpolation + "\" is not LINEAR, STEP or CUBICSPLINE");

      auto times_at = key_times.find(s.input);
      if (times_at == key_times.end()) {
        auto input = r_.floats<1>(s.input, cw() + " input");
        if (!input) return input.error();
        std::vector<float> times(input->size());
        for (std::size_t i = 0; i < times.size(); ++i) {
          times[i] = (*input)[i].x;
          if (i > 0 && !(times[i] > times[i - 1])) return r_.fail(cw() + ": key times do not increase");
        }
        times_at = key_times.emplace(s.input, std::move(times)).first;
      }
      const std::vector<float>& times = times_at->second;
      const std::size_t keys = times.size();

      // Width of one output element, and how the engine's space changes each component.
      Target target;
      std::size_t width = 0;
      ClipProperty property;
      if (ch.target_path == "translation") target = Target::position, width = 3, property = ClipProperty::position;
      else if (ch.target_path == "rotation") target = Target::rotation, width = 4, property = ClipProperty::quaternion;
      else if (ch.target_path == "scale") target = Target::scale, width = 3, property = ClipProperty::scale;
      else if (ch.target_path == "weights") {
        const auto& gn = m_.nodes[node_index];
        const std::size_t shapes =
            gn.mesh >= 0 && b_.meshes[static_cast<std::size_t>(gn.mesh)]
                ? b_.meshes[static_cast<std::size_t>(gn.mesh)]->blend_shape_count()
                : 0;
        if (shapes == 0) {
          dropped(cw() + " animates the weights of a node without blend shapes");
          continue;
        }
        target = Target::weights, width = shapes, property = ClipProperty::weights;
      } else {
        dropped(cw() + " animates \"" + ch.target_path + "\"");
        continue;
      }

      const CurveKey key{s.input, s.output, how, target, width};
      auto curves_at = built.find(key);
      if (curves_at == built.end()) {
        // Outputs: one element per key, or (in-slope, value, out-slope) per key for splines.
        const std::size_t per_key = how == Interpolation::cubic ? 3 : 1;
        std::vector<float> flat;
        if (target == Target::weights) {
          auto out = r_.floats<1>(s.output, cw() + " output");
          if (!out) return out.error();
          flat.reserve(out->size());
          for (const auto& v : *out) flat.push_back(v.x);
        } else if (width == 3) {
          auto out = r_.floats<3>(s.output, cw() + " output");
          if (!out) return out.error();
          flat.reserve(out->size() * 3);
          for (const auto& v : *out) flat.insert(flat.end(), {v.x, v.y, v.z});
        } else {
          auto out = r_.floats<4>(s.output, cw() + " output");
          if (!out) return out.error();
          flat.reserve(out->size() * 4);
          for (const auto& v : *out) flat.insert(flat.end(), {v.x, v.y, v.z, v.w});
        }
        if (flat.size() != keys * per_key * width)
          return r_.fail(cw() + ": " + std::to_string(flat.size() / width) + " output values of " +
                         std::to_string(width) + " for " + std::to_string(keys) + " keys");
        static const float kPosition[] = {-1, 1, 1}, kRotation[] = {1, -1, -1, 1}, kScale[] = {1, 1, 1};
        const float* sign = target == Target::position ? kPosition
                            : target == Target::rotation ? kRotation
                                                         : kScale;
        // Weights go to the engine's 0-100 scale.
        auto factor = [&](std::size_t comp) { return target == Target::weights ? 100.0f : sign[comp]; };
        auto at = [&](std::size_t k, std::size_t part, std::size_t comp) {
          return flat[(k * per_key + part) * width + comp] * factor(comp);
        };
        const std::size_t value_part = how == Interpolation::cubic ? 1 : 0;
        // q and -q are the same rotation; interpolating between them would spin the long way.
        std::vector<float> flip(keys, 1.0f);
        if (target == Target::rotation)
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
        curves_at = built.emplace(key, std::move(curves)).first;
      }

      Place& place = places[node_index];
      if (!place.known) {
        place.known = true;
        place.path = path_below_root(*node);
        auto route = std::make_shared<std::vector<std::uint32_t>>();
        Node* at = node;
        for (; at->parent(); at = at->parent()) route->push_back(static_cast<std::uint32_t>(at->sibling_index()));
        std::reverse(route->begin(), route->end());
        place.route = std::move(route);
        place.root = at;
        place.ambiguous = at->find(place.path) != node;
      }
      const auto t = static_cast<std::size_t>(target);
      if (std::int32_t& at = slot[node_index][t]; at >= 0) {
        channels[static_cast<std::size_t>(at)].curves = curves_at->second;
        continue;
      } else {
        at = static_cast<std::int32_t>(channels.size());
      }
      channels.push_back({place.path, property, curves_at->second, place.route, 0});
      ambiguous += place.ambiguous;
      auto r = std::find(owners.roots.begin(), owners.roots.end(), place.root);
      if (r == owners.roots.end()) r = owners.roots.insert(r, place.root);
      root_of.push_back(static_cast<std::uint32_t>(r - owners.roots.begin()));
    }
    for (auto& ch : channels) clip->add_channel(std::move(ch));
    if (owners.roots.size() > 1) {
      std::string names;
      for (const Node* r : owners.roots) names += (names.empty() ? "" : ", ") + r->name();
      b_.warnings.push_back("bundle " + b_.name + ": " + what() + " moves the trees of " +
                            std::to_string(owners.roots.size()) + " roots (" + names +
                            "): an animator on one of them plays that tree's channels; by path each root is \"\"");
      owners.root_of = std::move(root_of);
    }
    if (ambiguous)
      b_.warnings.push_back("bundle " + b_.name + ": " + what() + ": " + std::to_string(ambiguous) +
                            " channel(s) target a node whose path names an earlier sibling of the same name: "
                            "the model's animators find the node itself, one that takes the clip by path does not");
    clip_owners_.push_back(std::move(owners));
    b_.clips.push_back(std::move(clip));
  }
  return {};
}

}  // namespace sv::gltf
