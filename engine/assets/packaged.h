// The app's packaged, read-only files: everything below the content root (menu.json,
// screens, sample rooms) and, in its "resources" folder, the resources that components
// look up by name (pictures, textures, templates) or by folder.
//
// The root defaults to the source tree's content folder, compiled in; an installed app or a
// test points it elsewhere with set_content_root. Every relative path and name is checked
// with check_relative_path, so nothing read through here leaves the root.
#pragma once
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"

namespace sv {

void set_content_root(std::filesystem::path root);  // empty path: back to the built-in default
std::filesystem::path content_root();
std::filesystem::path resource_root();  // content_root() / "resources"

// Resources made from the sources at build time (the catalogue's pictures, rendered from the
// models), looked up by find_resource after resource_root(). It defaults to the build tree's
// "resources" folder, compiled in, while the content root is the built-in default; a content
// root set elsewhere brings its own (nothing, until set_built_resource_root names one).
void set_built_resource_root(std::filesystem::path root);  // empty path: back to that default
std::filesystem::path built_resource_root();  // empty: none

// content_root() / relative, checked; the file need not exist.
Result<std::filesystem::path> packaged_path(std::string_view relative);
Result<std::vector<std::uint8_t>> read_packaged_bytes(std::string_view relative);
Result<std::string> read_packaged_text(std::string_view relative);

// Names of the regular files directly in a packaged folder, sorted by name (byte order).
// An empty `folder` lists the content root itself.
Result<std::vector<std::string>> list_packaged(std::string_view folder);

// A resource by name, relative to resource_root(), usually without extension: "Categorie",
// "textures/oak". An exact file name wins; otherwise the file whose name minus extension
// equals the last component. With `extensions` (".png", ".jpg", ...) only those count, the
// earlier one preferred; without, the first by name. What resource_root() lacks is looked
// for in built_resource_root(). not_found when there is none.
Result<std::filesystem::path> find_resource(std::string_view name,
                                            std::initializer_list<std::string_view> extensions = {});

// Every resource file directly in a resource folder, sorted by file name; with `extensions`
// only files ending in one of them. An empty `folder` lists resource_root() itself.
Result<std::vector<std::filesystem::path>> resources_in_folder(
    std::string_view folder, std::initializer_list<std::string_view> extensions = {});

}  // namespace sv
