// glTF animations as the animator's clips: each channel's sampler becomes Hermite curves on
// the target node's position, rotation (quaternion), scale or blend-shape weights, with
// paths from the root of the target's asset or template.
#include <cmath>
#include <limits>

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

// Keys for one component: values (and, for cubic splines, in / out slopes) per key time.
AnimationCurve make_curve(const std::vector<float>& times, const std::vector<float>& values,
                          const std::vector<float>& in, const std::vector<float>& out, Interpolation how) {
  const std::size_t n = times.size();
  std::vector<Keyframe> keys(n);
  for (std::size_t i = 0; i < n; ++i) {
    keys[i].time = times[i];
    keys[i].value = values[i];
  }
  switch (how) {
    case Interpolation::step:
      for (auto& k : keys) k.out_tangent = k.in_tangent = std::numeric_limits<float>::infinity();
      break;
    case Interpolation::cubic:
      for (std::size_t i = 0; i < n; ++i) {
        keys[i].in_tangent = in[i];
        keys[i].out_tangent = out[i];
      }
      break;
    case Interpolation::linear:
      for (std::size_t i = 0; i + 1 < n; ++i) {
        const float dt = times[i + 1] - times[i];
        const float slope = dt > 0 ? (values[i + 1] - values[i]) / dt : 0.0f;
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

}  // namespace

Result<void> Builder::animations() {
  for (std::size_t a = 0; a < m_.animations.size(); ++a) {
    const auto& ga = m_.animations[a];
    const std::string what = "animation " + std::to_string(a) + (ga.name.empty() ? "" : " (" + ga.name + ")");
    auto clip = std::make_shared<AnimationClip>(ga.name.empty() ? "animation" + std::to_string(a) : ga.name);
    Json extras = to_json(ga.extras);
    if (extras.is_object())
      if (auto it = extras.find("loop"); it != extras.end() && it->is_boolean()) clip->loop = it->get<bool>();

    for (std::size_t c = 0; c < ga.channels.size(); ++c) {
      const auto& ch = ga.channels[c];
      const std::string cw = what + " channel " + std::to_string(c);
      if (ch.sampler < 0 || static_cast<std::size_t>(ch.sampler) >= ga.samplers.size())
        return r_.fail(cw + " names sampler " + std::to_string(ch.sampler) + ", which does not exist");
      if (ch.target_node < 0) {
        dropped(cw + " has no target node (an extension's target)");
        continue;
      }
      if (static_cast<std::size_t>(ch.target_node) >= m_.nodes.size())
        return r_.fail(cw + " targets node " + std::to_string(ch.target_node) + ", which does not exist");
      Node* node = b_.nodes[static_cast<std::size_t>(ch.target_node)];
      if (!node) {
        dropped(cw + " targets node " + std::to_string(ch.target_node) + ", which is in no scene");
        continue;
      }
      const auto& s = ga.samplers[static_cast<std::size_t>(ch.sampler)];
      Interpolation how = Interpolation::linear;
      if (s.interpolation == "STEP") how = Interpolation::step;
      else if (s.interpolation == "CUBICSPLINE") how = Interpolation::cubic;
      else if (!s.interpolation.empty() && s.interpolation != "LINEAR")
        return r_.fail(cw + ": interpolation \"" + s.interpolation + "\" is not LINEAR, STEP or CUBICSPLINE");

      auto input = r_.floats<1>(s.input, cw + " input");
      if (!input) return input.error();
      std::vector<float> times(input->size());
      for (std::size_t i = 0; i < times.size(); ++i) {
        times[i] = (*input)[i].x;
        if (i > 0 && !(times[i] > times[i - 1])) return r_.fail(cw + ": key times do not increase");
      }
      const std::size_t keys = times.size();

      // Width of one output element, and how the engine's space changes each component.
      std::size_t width = 0;
      std::string property;
      std::vector<float> sign;
      if (ch.target_path == "translation") width = 3, property = "position", sign = {-1, 1, 1};
      else if (ch.target_path == "rotation") width = 4, property = "quaternion", sign = {1, -1, -1, 1};
      else if (ch.target_path == "scale") width = 3, property = "scale", sign = {1, 1, 1};
      else if (ch.target_path == "weights") {
        const auto& gn = m_.nodes[static_cast<std::size_t>(ch.target_node)];
        const std::size_t shapes =
            gn.mesh >= 0 && b_.meshes[static_cast<std::size_t>(gn.mesh)]
                ? b_.meshes[static_cast<std::size_t>(gn.mesh)]->blend_shape_count()
                : 0;
        if (shapes == 0) {
          dropped(cw + " animates the weights of a node without blend shapes");
          continue;
        }
        width = shapes, property = "weights", sign.assign(shapes, 100.0f);  // the engine's 0-100 scale
      } else {
        dropped(cw + " animates \"" + ch.target_path + "\"");
        continue;
      }

      // Outputs: one element per key, or (in-slope, value, out-slope) per key for splines.
      const std::size_t per_key = how == Interpolation::cubic ? 3 : 1;
      std::vector<float> flat;
      if (property == "weights") {
        auto out = r_.floats<1>(s.output, cw + " output");
        if (!out) return out.error();
        for (const auto& v : *out) flat.push_back(v.x);
      } else if (width == 3) {
        auto out = r_.floats<3>(s.output, cw + " output");
        if (!out) return out.error();
        for (const auto& v : *out) flat.insert(flat.end(), {v.x, v.y, v.z});
      } else {
        auto out = r_.floats<4>(s.output, cw + " output");
        if (!out) return out.error();
        for (const auto& v : *out) flat.insert(flat.end(), {v.x, v.y, v.z, v.w});
      }
      if (flat.size() != keys * per_key * width)
        return r_.fail(cw + ": " + std::to_string(flat.size() / width) + " output values of " + std::to_string(width) +
                       " for " + std::to_string(keys) + " keys");
      auto at = [&](std::size_t key, std::size_t part, std::size_t comp) {
        return flat[(key * per_key + part) * width + comp] * sign[comp];
      };
      const std::size_t value_part = how == Interpolation::cubic ? 1 : 0;
      // q and -q are the same rotation; interpolating between them would spin the long way.
      std::vector<float> flip(keys, 1.0f);
      if (property == "quaternion")
        for (std::size_t k = 1; k < keys; ++k) {
          float dot = 0;
          for (std::size_t i = 0; i < 4; ++i) dot += at(k, value_part, i) * at(k - 1, value_part, i) * flip[k - 1];
          flip[k] = dot < 0 ? -1.0f : 1.0f;
        }
      const std::string path = path_below_root(*node);
      for (std::size_t comp = 0; comp < width; ++comp) {
        std::vector<float> values(keys), in, out;
        for (std::size_t k = 0; k < keys; ++k) values[k] = at(k, value_part, comp) * flip[k];
        if (how == Interpolation::cubic) {
          in.resize(keys);
          out.resize(keys);
          for (std::size_t k = 0; k < keys; ++k) {
            in[k] = at(k, 0, comp) * flip[k];
            out[k] = at(k, 2, comp) * flip[k];
          }
        }
        static const char* axes[] = {"x", "y", "z", "w"};
        const std::string prop = property == "weights" ? "weights." + std::to_string(comp)
                                                       : property + "." + axes[comp];
        if (auto ok = clip->set_curve(path, prop, make_curve(times, values, in, out, how)); !ok)
          return r_.fail(cw + ": " + ok.error().message);
      }
    }
    b_.clips.push_back(std::move(clip));
  }
  return {};
}

}  // namespace sv::gltf
