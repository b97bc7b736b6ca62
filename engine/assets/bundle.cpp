// Bundle: what a read .glb holds, found by name.
#include "engine/assets/bundle.h"

#include <mutex>
#include <set>

#include "engine/anim/clip.h"
#include "engine/core/scene.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace sv {

Bundle::Bundle() : store_(std::make_unique<Scene>(/*dormant=*/true)) {}

// Defined here, where scene.h is included, because unique_ptr needs the complete Scene to delete
// it.
Bundle::~Bundle() = default;

// Linear scan in list order: of two roots with the same name the first wins. Null means no match,
// which the loader turns into a not_found error.
Node* Bundle::asset(std::string_view asset_name) const {
  for (Node* n : assets)
    if (n->name() == asset_name) return n;
  return nullptr;
}

Node* Bundle::template_node(std::string_view template_name) const {
  for (Node* n : templates)
    if (n->name() == template_name) return n;
  return nullptr;
}

std::vector<std::string> Bundle::asset_names() const {
  std::vector<std::string> out;
  for (Node* n : assets) out.push_back(n->name());
  return out;
}

// An unknown kind and an unknown name both give null, so callers cannot tell them apart.
std::shared_ptr<Resource> Bundle::find_resource(std::string_view kind, std::string_view resource_name) const {
  // Generic because each list has its own element type; the declared return type converts every
  // match to the Resource base.
  auto by_name = [&](const auto& list) -> std::shared_ptr<Resource> {
    for (const auto& r : list)
      if (r && r->name == resource_name) return r;
    return nullptr;
  };
  if (kind == ResourceKind<Mesh>::name) return by_name(meshes);
  if (kind == ResourceKind<Material>::name) return by_name(materials);
  if (kind == ResourceKind<Texture>::name) return by_name(textures);
  if (kind == ResourceKind<AnimationClip>::name) return by_name(clips);
  return nullptr;
}

namespace {

struct ModelComponents {
  std::mutex mutex;
  // The transparent std::less<> lets find() take a string_view without building a string.
  std::set<std::string, std::less<>> types{"MeshFilter", "MeshRenderer", "BlendShapeRenderer", "BoxCollider",
                                           "Animator"};
};

ModelComponents& model_components() {
  // Built on the first call, so it is ready even for callers running during static initialization.
  static ModelComponents m;
  return m;
}

}  // namespace

void allow_in_model_bundles(std::string_view type) {
  auto& m = model_components();
  std::lock_guard lock(m.mutex);
  // Stores its own copy of the name; adding one already present changes nothing.
  m.types.emplace(type);
}

bool allowed_in_model_bundles(std::string_view type) {
  auto& m = model_components();
  std::lock_guard lock(m.mutex);
  return m.types.find(type) != m.types.end();
}

}  // namespace sv
