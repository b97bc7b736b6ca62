// Part of the bundle reader (see engine/assets/bundle_reader.cpp); not a public header.
//
// How component fields in a bundle find what they reference: by glTF index, by name, by
// node path from the root of the asset or template the component sits on, or by name in a
// dependency bundle.
#pragma once
#include <algorithm>
#include <map>
#include <span>
#include <utility>

#include "engine/anim/clip.h"
#include "engine/assets/gltf/builder.h"
#include "engine/assets/bundle.h"
#include "engine/core/field_json.h"
#include "engine/core/node.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace sv::gltf {

class BundleReadContext final : public ReadContext {
 public:
  BundleReadContext(const Bundle& b, const BundleReadOptions& o, const std::vector<ClipOwners>& owners)
      : b_(b), o_(o), owners_(owners) {}

  // The node whose components are being read: node paths start at the root of its tree
  // (the asset or template it belongs to).
  void set_origin(Node* n) {
    origin_ = n;
    root_ = n;
    while (root_ && root_->parent()) root_ = root_->parent();
  }

  Node* resolve_node(const Json& ref) override {
    const Json& v = ref.is_object() && ref.contains("node") ? ref["node"] : ref;
    if (ref.is_object() && ref.contains("bundle")) {
      error("nodes of another bundle cannot be referenced: " + ref.dump());
      return nullptr;
    }
    if (v.is_string()) return node_by_path(v.get_ref<const std::string&>());
    return node_at(v, "node", ref);
  }

  Node* resolve_template(const Json& ref) override {
    if (ref.is_object() && ref.contains("bundle")) {
      const Bundle* dep = dependency(ref);
      auto it = ref.find("template");
      if (!dep || it == ref.end() || !it->is_string()) {
        if (dep) error("a template of another bundle is named by a string: " + ref.dump());
        return nullptr;
      }
      return template_named(*dep, it->get<std::string>());
    }
    const Json& v = ref.is_object() && ref.contains("template") ? ref["template"] : ref;
    if (v.is_string()) return template_named(b_, v.get<std::string>());
    return node_at(v, "template", ref);
  }

  std::shared_ptr<Resource> resolve_resource(std::string_view kind, const Json& ref) override {
    const std::string key(kind);
    if (ref.is_object() && ref.contains("bundle")) {
      const Bundle* dep = dependency(ref);
      auto it = ref.find(key);
      if (!dep) return nullptr;
      if (it == ref.end() || !it->is_string()) {
        error("a " + key + " of another bundle is named by a string: " + ref.dump());
        return nullptr;
      }
      auto r = dep->find_resource(kind, it->get<std::string>());
      if (!r) error("bundle " + dep->name + " has no " + key + " \"" + it->get<std::string>() + "\"");
      if (r && kind == ResourceKind<AnimationClip>::name) return retargeted(std::static_pointer_cast<AnimationClip>(r));
      return r;
    }
    const Json& v = ref.is_object() && ref.contains(key) ? ref[key] : ref;
    // The field's codec reports a miss, naming the reference.
    if (v.is_string()) return for_origin(kind, b_.find_resource(kind, v.get_ref<const std::string&>()));
    if (!v.is_number_integer()) {
      error("a " + key + " reference must be an index or a name: " + ref.dump());
      return nullptr;
    }
    const long long i = v.get<long long>();
    auto pick = [&](const auto& list) -> std::shared_ptr<Resource> {
      if (i < 0 || static_cast<std::size_t>(i) >= list.size()) {
        error("no " + key + " " + std::to_string(i));
        return nullptr;
      }
      return list[static_cast<std::size_t>(i)];
    };
    if (kind == ResourceKind<Mesh>::name) return pick(b_.meshes);
    if (kind == ResourceKind<Material>::name) return pick(b_.materials);
    if (kind == ResourceKind<Texture>::name) return pick(b_.textures);
    if (kind == ResourceKind<AnimationClip>::name) return for_origin(kind, pick(b_.clips));
    error("resources of kind " + key + " cannot be referenced by index");
    return nullptr;
  }

 private:
  // A bundle's clips find their nodes from the root of the tree they move. An animator on
  // that root plays the clip as it is, or, where the clip moves several trees, only its own
  // tree's channels; one on a node below the root gets the channels below its node, from
  // there. An animator in a tree the clip does not move retargets it: by path alone.
  std::shared_ptr<Resource> for_origin(std::string_view kind, std::shared_ptr<Resource> r) {
    if (!r || kind != ResourceKind<AnimationClip>::name || !origin_) return r;
    auto clip = std::static_pointer_cast<AnimationClip>(r);
    const ClipOwners* owners = nullptr;
    for (std::size_t i = 0; i < b_.clips.size() && i < owners_.size(); ++i)
      if (b_.clips[i] == clip) owners = &owners_[i];
    if (!owners) return retargeted(clip);  // not one of this bundle's clips
    const auto own = std::find(owners->roots.begin(), owners->roots.end(), root_);
    const bool moves_this_tree = own != owners->roots.end();
    if (moves_this_tree && owners->roots.size() == 1 && origin_ == root_) return r;
    const auto key = std::make_pair(clip.get(), origin_);
    if (auto it = rebased_.find(key); it != rebased_.end()) return it->second;

    std::shared_ptr<AnimationClip> base = clip;
    if (!moves_this_tree) {
      base = retargeted(clip);
    } else if (owners->roots.size() > 1) {
      const auto mine = static_cast<std::uint32_t>(own - owners->roots.begin());
      base = std::make_shared<AnimationClip>(clip->name);
      base->loop = clip->loop;
      base->set_length(clip->length());
      for (std::size_t c = 0; c < clip->channels().size(); ++c)
        if (owners->root_of[c] == mine) base->add_channel(clip->channels()[c]);
    }
    if (origin_ != root_) {
      std::string prefix;
      std::vector<std::uint32_t> route;
      for (const Node* at = origin_; at->parent(); at = at->parent()) {
        prefix = prefix.empty() ? at->name() : at->name() + "/" + prefix;
        route.insert(route.begin(), static_cast<std::uint32_t>(at->sibling_index()));
      }
      base = base->below(prefix, moves_this_tree ? std::span<const std::uint32_t>(route) : std::span<const std::uint32_t>());
    }
    rebased_[key] = base;
    return base;
  }

  // The clip with its nodes found by path only: played on a tree other than the one it was
  // made on, child indices would mean nothing.
  std::shared_ptr<AnimationClip> retargeted(const std::shared_ptr<AnimationClip>& clip) {
    auto& copy = by_path_[clip.get()];
    if (!copy) {
      copy = std::make_shared<AnimationClip>(clip->name);
      copy->loop = clip->loop;
      copy->set_length(clip->length());
      copy->reserve_channels(clip->channels().size());
      for (const ClipChannel& ch : clip->channels()) copy->add_channel({ch.path, ch.property, ch.curves, nullptr, 0});
    }
    return copy;
  }

  // "Frame/LeftBar" below the origin's root; "" is the root itself. A path that starts with
  // the root's own name reads too, since that is how the outliner shows it.
  Node* node_by_path(std::string_view path) {
    Node* n = nullptr;
    if (root_) {
      n = path.empty() ? root_ : root_->find(path);
      if (!n) {
        auto slash = path.find('/');
        if (path.substr(0, slash) == root_->name())
          n = slash == std::string_view::npos ? root_ : root_->find(path.substr(slash + 1));
      }
    }
    if (!n)
      error("no node \"" + std::string(path) + "\" below " + (root_ ? root_->name() : std::string("the asset")));
    return n;
  }

  Node* template_named(const Bundle& in, const std::string& name) {
    Node* n = in.template_node(name);
    if (!n) n = in.asset(name);
    if (!n) error((&in == &b_ ? std::string("no template") : "bundle " + in.name + " has no template") + " \"" +
                  name + "\"");
    return n;
  }

  Node* node_at(const Json& v, const char* what, const Json& ref) {
    if (!v.is_number_integer()) {
      error(std::string("a ") + what + " reference must be a node index or a name: " + ref.dump());
      return nullptr;
    }
    const long long i = v.get<long long>();
    if (i < 0 || static_cast<std::size_t>(i) >= b_.nodes.size() || !b_.nodes[static_cast<std::size_t>(i)]) {
      error(std::string("no ") + what + " at node " + std::to_string(i));
      return nullptr;
    }
    return b_.nodes[static_cast<std::size_t>(i)];
  }

  const Bundle* dependency(const Json& ref) {
    const Json& b = ref["bundle"];
    if (!b.is_string()) {
      error("\"bundle\" must name a bundle: " + ref.dump());
      return nullptr;
    }
    for (const auto& d : o_.dependencies)
      if (d && d->name == b.get<std::string>()) return d.get();
    error("bundle " + b.get<std::string>() + " is not among the loaded dependencies");
    return nullptr;
  }

  const Bundle& b_;
  const BundleReadOptions& o_;
  Node* origin_ = nullptr;
  Node* root_ = nullptr;
  const std::vector<ClipOwners>& owners_;
  std::map<std::pair<const AnimationClip*, const Node*>, std::shared_ptr<AnimationClip>> rebased_;
  std::map<const AnimationClip*, std::shared_ptr<AnimationClip>> by_path_;
};

}  // namespace sv::gltf
