// The tree's include rules, read from the sources themselves.
//
// Every `#include "…"` in the code folders is root-relative ("engine/core/node.h"), so a
// file's folder and the folder it reaches are both read off the path: engine/<module>,
// app/<folder>, apps/<program>, tools/<tool>, or bench. `include_faults` names each include
// that breaks a rule and each circle in the folder graph; an empty answer means the
// layering holds.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sv::layering {

struct Include {
  std::string file;    // the including file, relative to the source root
  std::string target;  // what it includes, as written
};

// The folder a root-relative path belongs to ("engine/ui", "app/shade", "bench").
std::string folder_of(const std::string& path);

// Every quoted include of the C++ sources under the given top folders of `root`.
std::vector<Include> scan_includes(const std::filesystem::path& root,
                                   const std::vector<std::string>& tops);

// One line per fault: the rule broken, the file and the include (or the circle).
std::vector<std::string> include_faults(const std::vector<Include>& includes);

}  // namespace sv::layering
