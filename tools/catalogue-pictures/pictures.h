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

// The item's size range in centimetres, for a model drawn live (0: not known).
struct ItemSize {
  int minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0;
};

// Draws `asset` alone at the picture size. The model's front is its +Z; the camera stands in
// front of it, to one side and above. A model whose controller builds its slat, lamella or
// fabric modules when it starts (the newer line's builders, the textile screen's module chain)
// shows only its frame and first module as exported: it is
// drawn live instead, after its components ran for a moment with the item at its smallest
// size, as the user first sees it. Every other model is drawn dormant (nothing of it runs):
// it carries its resting pieces itself.
Result<Image> render_model(GfxBackend& gfx, const Node& asset, const ItemSize& size = {});
// True for a model carrying one of the builders that add their modules at start.
bool builds_modules_at_start(const Node& asset);

// One picture the menu asks for: its file name (imgName) and what to draw.
struct PictureJob {
  std::string img_name;
  std::string directory;  // bundle folder; empty: an in-app model (a packaged template)
  std::string bundle;
  std::string asset;
  ItemSize size;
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
