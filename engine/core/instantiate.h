// instantiate: a deep clone of a node tree with its components. Fields are copied through
// the registry; references to objects inside the original are remapped to the clone,
// references to anything outside are kept. awake / on_enable of the clones run before it
// returns; start comes with the next frame.
#pragma once
#include "engine/core/math.h"

namespace sv {

class Node;
class Scene;

// Into `parent` (keeping the original's local pose), or as a root of the active scene.
Node& instantiate(const Node& original, Node* parent = nullptr);
// With a world pose.
Node& instantiate(const Node& original, Vec3 position, Quat rotation, Node* parent = nullptr);
// As a root of a given scene.
Node& instantiate_into(Scene& scene, const Node& original, Node* parent = nullptr);

}  // namespace sv
