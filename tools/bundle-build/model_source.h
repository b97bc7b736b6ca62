// Product model sources -> bundles. A model source is a JSON file in content/models/<directory>/
// named <bundle>.json; every folder holding such files becomes one bundle folder of the data
// service (<out>/<directory>/Android/<bundle> plus the manifest <out>/<directory>/Android/Android).
//
//   {
//     "dependencies": ["common"],                       bundles of the same folder
//     "textures":  {"Fabric": {"size": [64, 64], "pattern": "stripes", "stripe": 8,
//                              "colors": [[0.9,0.9,0.85,1], [0.7,0.72,0.7,1]], "repeat": true}},
//     "materials": {"Frame": {"shader": "Standard", "colors": {"_Color": [0.2,0.2,0.2,1]},
//                             "textures": {"_MainTex": {"texture": "Fabric", "scale": [2,1]}}}},
//     "meshes":    {"FrameMesh": {"frame": {"width": 1, "height": 1.2, "depth": 0.05,
//                                           "border": 0.05, "bottom": 0},
//                                 "uvScale": 1,
//                                 "shapes": [{"name": "width", "positive": [0.5,0,0]},
//                                            {"name": "height", "positive": [0,1,0],
//                                             "negative": [0,0,0], "pivot": [0,0.6,0]}]},
//                   "PanelMesh": {"box": {"center": [0,0.6,0], "size": [0.9,1.1,0.01]}}},
//     "assets":    [{"name": "FramedProduct", "tag": "...", "active": true,
//                    "position": [0,0,0], "rotation": [0,0,0] (Euler degrees), "scale": [1,1,1],
//                    "mesh": "FrameMesh", "materials": ["Frame"], "weights": [0, 0],
//                    "components": [{"type": "BoxCollider", "fields": {...}}],
//                    "children": [...]}],
//     "templates": [ nodes as above ]
//   }
//
// Meshes are boxes ("box"), lists of boxes ("boxes") or a rectangular frame ("frame": four
// bars around an opening, standing on y = bottom, centred on x = 0). Texture coordinates are
// the faces' own coordinates in metres divided by uvScale. A blend shape moves each vertex,
// per axis, by "positive" where it lies above the pivot and by "negative" (default:
// -positive) below it; the pivot defaults to the mesh's bounds centre. So the width shape
// above widens the frame by 1 m at weight 100 and the height shape raises its top by 1 m.
//
// In component fields, {"node": "Frame/Bar"}, {"template": "Slat"}, {"material": "Frame"},
// {"mesh": "PanelMesh"} and {"texture": "Fabric"} name things of the same source; they are
// written as the index references bundles carry. {"bundle": ..., ...} passes through.
#pragma once
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/bundle.h"
#include "engine/core/result.h"

namespace sv::bundle_build {

struct ModelBundle {
  std::string name;
  std::vector<std::string> dependencies;
  BundleSource source;
};

// `source_name` names the description in errors.
Result<ModelBundle> parse_model(const nlohmann::json& description, std::string name, std::string_view source_name);
Result<ModelBundle> load_model(const std::filesystem::path& file);  // bundle name: the file's stem

struct BuiltFolder {
  std::string directory;             // relative to the models root, '/'-separated
  std::vector<std::string> bundles;  // sorted
};

// Builds every folder of `models_root` into `data_root` (the service's v7/data). A bundle
// file is rewritten only when its bytes change; each folder's manifest is written last.
Result<std::vector<BuiltFolder>> build_all(const std::filesystem::path& models_root,
                                           const std::filesystem::path& data_root, std::ostream* log = nullptr);

}  // namespace sv::bundle_build
