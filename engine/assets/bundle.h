// Model bundles: one glTF 2.0 binary (.glb) each.
//
// A loaded bundle keeps its assets (the default scene's root nodes, by name) and its
// templates (the roots of a scene named "templates") in a dormant scene of its own,
// together with the meshes, materials and textures they use; sv::instantiate copies an
// asset into a live scene.
//
// What the glTF carries, and how the engine reads it:
//   - space: glTF is right-handed, the engine left-handed; X is mirrored (positions,
//     normals, rotations, blend-shape deltas), triangle winding reversed and v flipped,
//     so a model authored in any glTF tool looks the same here.
//   - meshes: primitives are submeshes (drawn with the primitive's material); primitives
//     that share their attribute accessors share one vertex list. Morph targets are blend
//     shapes named by mesh.extras.targetNames; weights are kept on the 0-100 scale.
//     A mesh with targets gets a BlendShapeRenderer, any other a MeshFilter + MeshRenderer.
//   - materials: baseColorFactor is "_Color", baseColorTexture "_MainTex" (scale and
//     offset from KHR_texture_transform); material.extras may name the shader and add
//     properties: {"shader": "Standard", "vectors": {"_Tint": [r,g,b,a]},
//     "floats": {"_Glossiness": 0.2}, "textures": {"_BumpMap": {"index": 0, "scale": [1,1],
//     "offset": [0,0]}}, "renderQueue": 2000}.
//   - animations: each glTF animation is a clip (Bundle::clips, {"clip": "ArmOut"} in a
//     field) on the target nodes' position, rotation (quaternion), scale and blend-shape
//     weights; each channel finds its node by child index from the root of the target's
//     asset (sibling names may repeat), with its path beside it; LINEAR, STEP and
//     CUBICSPLINE keys become Hermite curves. An Animator in a node's components holds the
//     state machine (states with their clips, transitions, triggers, speed); an animator
//     on a root the clip moves plays that tree's channels, one below it those below its
//     node, one in another tree or bundle finds the nodes by path. Channels it cannot use
//     are dropped with a warning; ambiguous paths are warned about.
//   - node extras: {"tag": "...", "active": false, "components": [{"type": "Zsaluzia",
//     "enabled": true, "fields": {...}}]} (0 and 1 stand for false and true, as Blender's
//     custom properties write them); field references name things the way a
//     modeller types them: {"node": "Frame/LeftBar"} (a path from the root of the asset or
//     template the component sits on; "" is that root; with "component": "Type" for a
//     component), {"template": "Slat"}, {"material": "Frame"}, {"mesh": "..."},
//     {"texture": "..."}; or by glTF index ({"node": 3}, {"material": 0}, ...); or, for
//     what a dependency bundle holds, {"bundle": "common", "material": "Frame"} /
//     {"bundle": "common", "template": "Leg"} by name.
//
// Refused, with an error naming what and where, and nothing created: a file that is not a
// glb (magic, version, lengths, chunks), external URIs, out-of-range or misaligned
// accessors, bad indices, cycles in the node tree, unsupported primitive modes, bad sparse
// accessors (one with no data at all reads as zeros), images that are not PNG / JPEG or are too large. Unknown component types and
// unresolved references in fields are not fatal: they are listed in Bundle::warnings (and
// logged), the way a model from a newer data set still shows in an older app.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/fwd.h"
#include "engine/core/fwd.h"
#include "engine/core/result.h"
#include "engine/render/fwd.h"

namespace sv {

class Bundle {
 public:
  Bundle();
  ~Bundle();
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;

  std::string name;
  Node* asset(std::string_view asset_name) const;              // a root of the default scene
  Node* template_node(std::string_view template_name) const;  // a root of scene "templates"
  std::vector<std::string> asset_names() const;
  // A mesh, material, texture or clip by kind ("mesh", "material", "texture", "clip") and name.
  std::shared_ptr<Resource> find_resource(std::string_view kind, std::string_view resource_name) const;

  Scene& store() { return *store_; }
  std::vector<Node*> assets;
  std::vector<Node*> templates;
  std::vector<Node*> nodes;  // by glTF node index; null for a node in neither scene
  std::vector<std::shared_ptr<Mesh>> meshes;  // by glTF mesh index
  std::vector<std::shared_ptr<Material>> materials;
  std::vector<std::shared_ptr<Texture>> textures;
  std::vector<std::shared_ptr<AnimationClip>> clips;  // by glTF animation index
  std::vector<std::string> dependencies;  // names of the bundles it was read against
  std::vector<std::string> warnings;      // skipped components, unresolved references

 private:
  std::unique_ptr<Scene> store_;
};

// Component types a model bundle may attach: the engine's renderers, collider and animator,
// and what the app allows (its product, sizing, animation and colour components). Any other
// registered type (start-up, screens, capture) is skipped with a warning, so a bundle cannot
// re-run the start-up or take a picture by naming a component.
void allow_in_model_bundles(std::string_view type);
bool allowed_in_model_bundles(std::string_view type);

struct BundleReadOptions {
  // Bundles already loaded that {"bundle": name, ...} references may point into.
  std::vector<std::shared_ptr<const Bundle>> dependencies;
  // Whether to log the warnings as well as listing them.
  bool log_warnings = true;
  // Deepest nesting of arrays and objects the JSON may have; a deeper file is refused
  // before it is parsed (the parsers recurse per level).
  int max_json_depth = 64;
  // What one placed model of the bundle may cost, checked before anything is built: its
  // nodes, its components, its nodes that draw a mesh, and an estimate of the memory its
  // meshes take once placed (shared vertex data, plus each blend-shape instance's own
  // deformed copy). 0 lifts a bound.
  std::int64_t max_nodes = 5000;
  std::int64_t max_components = 5000;
  std::int64_t max_mesh_instances = 2000;
  std::int64_t max_model_bytes = std::int64_t(256) << 20;
};

// Parses a .glb. `name` names the bundle in errors and in Bundle::name.
Result<std::shared_ptr<Bundle>> read_bundle(std::span<const std::uint8_t> glb, std::string name,
                                            const BundleReadOptions& options = {});
Result<std::shared_ptr<Bundle>> read_bundle_file(const std::filesystem::path& file, std::string name,
                                                 const BundleReadOptions& options = {});

}  // namespace sv
