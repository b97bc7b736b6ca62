// Model exports -> the data service's bundle folders. The build runs each Blender script of
// content/models/<directory>/<bundle>.py, which writes <exports>/<directory>/<bundle>.glb;
// build_all then publishes every folder of exports as one bundle folder of the service:
// <data>/<directory>/Android/<bundle> (the glb's bytes, unchanged) and the folder's manifest
// <data>/<directory>/Android/Android with each bundle's hash and dependencies.
//
// A bundle's dependencies are the bundles of its folder that its references point into
// ({"bundle": "common", ...}); the script lists them and they ride in the default scene's
// extras: {"dependencies": ["common"]}.
//
// Every export is read back with the engine's reader before it is published, so a model the
// app would refuse fails the build, naming the script's export.
#pragma once
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "engine/core/result.h"

namespace sv::bundle_build {

// The dependencies a glb names in its default scene's extras (none: empty).
Result<std::vector<std::string>> glb_dependencies(std::span<const std::uint8_t> glb, std::string_view source);

struct BuiltFolder {
  std::string directory;             // relative to the exports root, '/'-separated
  std::vector<std::string> bundles;  // sorted
};

// Publishes every folder of `exports_root` into `data_root` (the service's v7/data). A bundle
// file is rewritten only when its bytes change; each folder's manifest is written last. Bundle
// files of a folder that no export names any more are removed, so the manifest and the folder
// always agree.
//
// With `models_root` (content/models), an export is published only while its script
// <models_root>/<directory>/<bundle>.py exists: the export of a deleted script is removed
// from the exports, and a folder left with no export loses its published bundles and
// manifest, so a deleted model leaves the service with the next build.
Result<std::vector<BuiltFolder>> build_all(const std::filesystem::path& exports_root,
                                           const std::filesystem::path& data_root, std::ostream* log = nullptr,
                                           const std::filesystem::path& models_root = {});

}  // namespace sv::bundle_build
