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

namespace sv {

class App;
class ScriptRunner;

struct TourPicture {
  std::string product;
  std::string caption;  // what the picture shows, as its configuration record says
  std::filesystem::path file;
};

// Starts from the workspace's main menu; pictures go to out_dir as NN_<product>.png.
Result<std::vector<TourPicture>> tour_catalogue(App& app, ScriptRunner& runner, const std::filesystem::path& out_dir,
                                                std::ostream& log);
// The pictures as one labelled PNG at `file`.
Result<void> write_contact_sheet(const std::vector<TourPicture>& pictures, const std::filesystem::path& file);

}  // namespace sv
