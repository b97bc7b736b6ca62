// The app's private, writable data folder: the catalogue's working copy, settings, the
// download cache, screenshots and downloaded files live here.
//
// Default: $XDG_DATA_HOME/shadeview when XDG_DATA_HOME is an absolute path, otherwise
// ~/.local/share/shadeview. The folder is created on demand, not by reading the setting.
#pragma once
#include <filesystem>
#include <string_view>

#include "engine/core/result.h"

namespace sv {

void set_data_folder(std::filesystem::path folder);  // empty path: back to the default
std::filesystem::path data_folder();                 // the setting; may not exist yet

// data_folder(), created with its parents if missing.
Result<std::filesystem::path> ensure_data_folder();

// data_folder() / relative, checked with check_relative_path; nothing is created.
Result<std::filesystem::path> data_path(std::string_view relative);

}  // namespace sv
