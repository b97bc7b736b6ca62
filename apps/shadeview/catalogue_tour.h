// The demo's walk through the whole catalogue: every product menu.json lists, picked from the
// browser by its caption, placed where it belongs (a wall for upright products, the floor for
// the others, a pergola then moved back to a wall), sized, given a RAL frame colour and a
// fabric where it offers them, closed and opened where it can, and captured; then one
// contact sheet of all the pictures. Products added to the catalogue later join the walk
// without a script of their own.
#pragma once
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "engine/core/result.h"

namespace sv::app {
struct group;
struct item;
}  // namespace sv::app

namespace sv {

class App;
class ScriptRunner;

struct TourPicture {
  std::string product;
  std::string caption;  // what the picture shows, as its configuration record says
  std::filesystem::path file;
};

// A product of the catalogue and the captions of the groups above it, from the top down.
struct TourStop {
  const app::item* item;
  std::vector<std::string> groups;
};
// Every product of `root` that has a model, depth first.
std::vector<TourStop> tour_stops(const app::group& root);
// One product as the walk treats it, from the main menu or the browser's top level: picked,
// placed, sized, painted, closed and opened.
Result<void> tour_product(App& app, ScriptRunner& runner, const TourStop& stop, std::ostream& log);
// Back from the product to the browser's top level, whose caption is `root`.
Result<void> tour_to_top(App& app, ScriptRunner& runner, const std::string& root, std::ostream& log);

// Starts from the workspace's main menu; pictures go to out_dir as NN_<product>.png.
Result<std::vector<TourPicture>> tour_catalogue(App& app, ScriptRunner& runner, const std::filesystem::path& out_dir,
                                                std::ostream& log);
// The pictures as one labelled PNG at `file`.
Result<void> write_contact_sheet(const std::vector<TourPicture>& pictures, const std::filesystem::path& file);

}  // namespace sv
