// The .glb writer: engine-side meshes, materials, textures and node trees -> a glTF binary
// that read_bundle reads back as the same bundle. Used by the tools and the tests; the app
// only reads.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/bundle.h"
#include "engine/core/math.h"

namespace sv {

// What write_glb turns into a .glb: nodes by index with their children, the meshes,
// materials and textures they use, and each node's extras (components written in the
// reference form above). Values are in the engine's space; the writer converts.
struct BundleSource {
  struct NodeSource {
    std::string name;
    Vec3 position{0};
    Quat rotation{1, 0, 0, 0};
    Vec3 scale{1};
    int mesh = -1;                // index into meshes
    std::vector<int> materials;   // one per submesh, indices into materials
    std::vector<float> weights;   // blend-shape weights, 0-100; empty: all 0
    std::vector<int> children;    // node indices
    nlohmann::json extras;        // null or {"tag", "active", "components"}
  };
  std::vector<NodeSource> nodes;
  std::vector<std::shared_ptr<Mesh>> meshes;
  // Texture properties must name textures listed below.
  std::vector<std::shared_ptr<Material>> materials;
  std::vector<std::shared_ptr<Texture>> textures;  // written as PNG
  std::vector<int> assets;     // roots of the default scene
  std::vector<int> templates;  // roots of the "templates" scene (none: no such scene)
  std::string generator = "shadeview";
};

// Textures are embedded as PNG (libpng). Refuses (invalid) indices out of range, a node with two parents, meshes that do not
// validate, empty submeshes and textures without pixels.
Result<std::vector<std::uint8_t>> write_glb(const BundleSource& source);

}  // namespace sv
