// Part of the bundle reader (see engine/assets/bundle_reader.cpp); not a public header.
//
// How component fields in a bundle find what they reference: by glTF index, by name, by
// node path from the root of the asset or template the component sits on, or by name in a
// dependency bundle.
#pragma once
#include <map>

#include "engine/anim/clip.h"
#include "engine/assets/bundle.h"
#include "engine/core/field_json.h"
#include "engine/core/node.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace sv::gltf {

class BundleReadContext final : public ReadContext {
 public:
  BundleReadContext(const Bundle& b, const BundleReadOptions& o) : b_(b), o_(o) {}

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
  // A bundle's clips name nodes from the root of their tree; an animator on a node below the
  // root samples from its own node, so it gets a copy with the paths below it.
  std::shared_ptr<Resource> for_origin(std::string_view kind, std::shared_ptr<Resource> r) {
    if (!r || kind != ResourceKind<AnimationClip>::name || !origin_ || origin_ == root_) return r;
    auto clip = std::static_pointer_cast<AnimationClip>(r);
    std::string prefix;
    for (const Node* at = origin_; at->parent(); at = at->parent())
      prefix = prefix.empty() ? at->name() : at->name() + "/" + prefix;
    const std::string key = clip->name + "\n" + prefix;
    if (auto it = rebased_.find(key); it != rebased_.end()) return it->second;
    auto copy = clip->below(prefix);
    rebased_[key] = copy;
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
  std::map<std::string, std::shared_ptr<AnimationClip>> rebased_;
};

}  // namespace sv::gltf
