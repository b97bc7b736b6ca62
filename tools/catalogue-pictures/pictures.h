// Catalogue pictures: a product drawn by the app's own renderer from a three-quarter view on a
// light background, framed so the whole model fits, as the catalogue's buttons show it.
#pragma once
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/result.h"
#include "engine/render/image.h"

namespace sv {
class GfxBackend;
class Node;
}  // namespace sv

namespace sv::pictures {

inline constexpr int kPictureSize = 256;

// Draws `asset` (a dormant model: nothing of it runs) alone at the picture size. The model's
// front is its +Z; the camera stands in front of it, to one side and above.
Result<Image> render_model(GfxBackend& gfx, const Node& asset);

// One picture the menu asks for: its file name (imgName) and what to draw.
struct PictureJob {
  std::string img_name;
  std::string directory;  // bundle folder; empty: an in-app model (a packaged template)
  std::string bundle;
  std::string asset;
};

// Every item's picture, and each group's (drawn from its first item that has a model), from a
// menu.json text. Items without imgName are skipped; an imgName asked twice is drawn once.
Result<std::vector<PictureJob>> jobs_from_menu(const std::string& menu_json);

// Renders every job into <out>/<imgName>.png: bundles from `data` (the service's v7/data, with
// their dependencies), in-app models from the packaged templates. A model that cannot be
// loaded fails the whole run, naming it, so no button is silently left blank.
Result<int> render_all(const std::vector<PictureJob>& jobs, const std::filesystem::path& data,
                       const std::filesystem::path& out, std::ostream* log = nullptr);

}  // namespace sv::pictures
