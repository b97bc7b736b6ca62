// Names that arrive from outside (catalogue folders, bundle and dependency names, file names
// taken from URLs, sub-directories) must never reach outside the folder they are joined to.
// Every check is lexical: it looks at the text, not at the file system, so it also holds for
// files that do not exist yet.
//
//   check_name("arm_awning", "bundle name")        one component: no separator at all
//   check_relative_path("awnings/arm", "folder")   components joined by '/', none of them ".."
//   safe_join(root, "awnings/arm")                 root / relative, after the relative check
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/core/result.h"

namespace sv {

// A single path component: refuses empty text, "." and "..", '/' and '\\', NUL and other
// control characters. `what` names the name's role in the error ("bundle name ...").
Result<void> check_name(std::string_view name, std::string_view what = "name");

// A relative path of '/'-separated components, each a valid `check_name`: refuses empty
// text, absolute paths, empty components ("a//b", trailing '/'), "." and ".." anywhere,
// backslashes and NUL.
Result<void> check_relative_path(std::string_view path, std::string_view what = "path");

// A folder name from outside as the folder it means: empty and "." components dropped
// ("samples/" -> "samples", "a//b" -> "a/b", "./a" -> "a"), since they stay where they are.
// Refused like check_relative_path: absolute paths, ".." anywhere, backslashes, NUL and
// other control characters. The result may be empty: the root itself.
Result<std::string> normalise_relative_path(std::string_view path, std::string_view what = "path");

// root / relative after `check_relative_path`; the result stays below root.
Result<std::filesystem::path> safe_join(const std::filesystem::path& root, std::string_view relative,
                                        std::string_view what = "path");

// The file name of a URL: the text after the last '/' of its path (query and fragment
// removed, percent escapes decoded), checked with `check_name`, so "%2e%2e" and "%2F" are
// refused like their plain forms. A URL that ends in '/' has no file name.
Result<std::string> file_name_from_url(std::string_view url);

}  // namespace sv
