// instantiate: a deep clone of a node tree with its components. Fields are copied through
// the registry; references to objects inside the original are remapped to the clone,
// references to anything outside are kept. awake / on_enable of the clones run before it
// returns; start comes with the next frame.
//
// Resources: a new instance gets its own copy of each material it uses, made once for the
// whole instance, and every reference inside the clone points at that copy; so painting
// one model never reaches the loaded bundle or another model. A piece instantiated inside
// an instance (a slat into its shutter) uses that instance's copies, so one paint reaches
// every piece. Meshes and textures stay shared (a writer takes its own copy first).
#pragma once
#include <memory>
#include <unordered_map>

#include "engine/core/fwd.h"
#include "engine/core/math.h"

namespace sv {

struct InstanceResources {
  // original -> this instance's copy (or the original itself when it is shared)
  std::unordered_map<const Resource*, std::shared_ptr<Resource>> copies;
};

// Into `parent` (keeping the original's local pose), or as a root of the active scene.
Node& instantiate(const Node& original, Node* parent = nullptr);
// With a world pose.
Node& instantiate(const Node& original, Vec3 position, Quat rotation, Node* parent = nullptr);
// As a root of a given scene.
Node& instantiate_into(Scene& scene, const Node& original, Node* parent = nullptr);

}  // namespace sv
