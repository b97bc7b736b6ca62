/*
 * Finds, reads and lists packaged files by relative name. Names are joined to a root with
 * safe_join() before the disk is touched. There are two process-wide roots behind one mutex: the
 * content root, with "resources" below it, and a root for built resources that only
 * find_resource() searches, after the first. Changing a root affects later calls; paths already
 * returned are copies.
 */
#include "engine/assets/packaged.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "engine/assets/files.h"
#include "engine/assets/safe_name.h"

#ifndef SV_DEFAULT_CONTENT_DIR
// A relative default, so it is resolved against the working directory of the process.
#define SV_DEFAULT_CONTENT_DIR "content"
#endif
#ifndef SV_DEFAULT_BUILT_RESOURCES_DIR
#define SV_DEFAULT_BUILT_RESOURCES_DIR ""
#endif

namespace sv {
namespace {

// Guards the three variables below. It is not recursive, so code holding it must not call
// content_root() or another function here that locks it.
std::mutex g_mutex;
std::filesystem::path g_root;  // empty: the built-in default
std::filesystem::path g_built;  // empty: the default that goes with the content root
bool g_built_set = false;

// An empty folder means the root itself and skips safe_join().
Result<std::filesystem::path> folder_below(const std::filesystem::path& root, std::string_view folder,
                                           std::string_view what) {
  if (folder.empty()) return root;
  return safe_join(root, folder, what);
}

// Sorted regular files of a folder; not_found when the folder is missing.
Result<std::vector<std::filesystem::path>> files_in(const std::filesystem::path& dir) {
  std::error_code ec;
  // Also false when the path is a file or cannot be examined, so those cases give not_found too.
  if (!std::filesystem::is_directory(dir, ec))
    return make_error(ErrorKind::not_found, "packaged folder " + dir.string() + " not found");
  std::vector<std::filesystem::path> out;
  // The error_code forms keep failures from throwing. A failed step ends the loop and is reported
  // below it. An entry whose type cannot be read is just left out, because a successful
  // increment() clears ec again.
  for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec)) out.push_back(it->path());
  }
  if (ec) return make_error(ErrorKind::io, "cannot list " + dir.string() + ": " + ec.message());
  // Directory order is unspecified; find_in() relies on this sorting to settle ties the same way
  // each time.
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
  return out;
}

// An empty list accepts any file. Extensions are compared exactly, with their dot and letter case:
// "menu.json" matches ".json" but not "json" or ".JSON".
bool has_extension(const std::filesystem::path& p, std::initializer_list<std::string_view> extensions) {
  if (extensions.size() == 0) return true;
  std::string ext = p.extension().string();
  return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

}  // namespace

// An empty path brings back the built-in default.
void set_content_root(std::filesystem::path root) {
  std::lock_guard lock(g_mutex);
  g_root = std::move(root);
}

std::filesystem::path content_root() {
  std::lock_guard lock(g_mutex);
  return g_root.empty() ? std::filesystem::path(SV_DEFAULT_CONTENT_DIR) : g_root;
}

std::filesystem::path resource_root() { return content_root() / "resources"; }

void set_built_resource_root(std::filesystem::path root) {
  std::lock_guard lock(g_mutex);
  // Must be worked out before the move below empties `root`. An empty path thus returns to the
  // default rule.
  g_built_set = !root.empty();
  g_built = std::move(root);
}

// A root set explicitly wins. Otherwise the default applies only while the content root is the
// default as well; with another content root the result is empty and find_resource() searches no
// second place. g_root is read directly because content_root() would lock the mutex again.
std::filesystem::path built_resource_root() {
  std::lock_guard lock(g_mutex);
  if (g_built_set) return g_built;
  return g_root.empty() ? std::filesystem::path(SV_DEFAULT_BUILT_RESOURCES_DIR) : std::filesystem::path();
}

Result<std::filesystem::path> packaged_path(std::string_view relative) {
  return safe_join(content_root(), relative, "packaged path");
}

Result<std::vector<std::uint8_t>> read_packaged_bytes(std::string_view relative) {
  auto path = packaged_path(relative);
  if (!path) return path.error();
  return read_file_bytes(*path);
}

Result<std::string> read_packaged_text(std::string_view relative) {
  auto path = packaged_path(relative);
  if (!path) return path.error();
  return read_file_text(*path);
}

// Gives bare file names, sorted, without those in subfolders.
Result<std::vector<std::string>> list_packaged(std::string_view folder) {
  auto dir = folder_below(content_root(), folder, "packaged folder");
  if (!dir) return dir.error();
  auto files = files_in(*dir);
  if (!files) return files.error();
  std::vector<std::string> names;
  names.reserve(files->size());
  for (const auto& f : *files) names.push_back(f.filename().string());
  return names;
}

namespace {

// find_resource's rule in one root; not_found (with no message) when it has no such file.
Result<std::filesystem::path> find_in(const std::filesystem::path& root, std::string_view name,
                                      std::initializer_list<std::string_view> extensions) {
  auto exact = safe_join(root, name, "resource name");
  if (!exact) return exact.error();
  std::error_code ec;
  // An exact file name still has to carry one of the wanted extensions; if not, the search by stem
  // goes on.
  if (std::filesystem::is_regular_file(*exact, ec) && has_extension(*exact, extensions)) return *exact;

  std::filesystem::path dir = exact->parent_path();
  // The whole last component serves as the stem, since stem() drops only the last extension:
  // "menu.v2" finds "menu.v2.json".
  std::string stem = exact->filename().string();
  std::error_code dir_ec;
  // A missing folder is no error of its own here; it ends in not_found, which lets find_resource()
  // try the next root.
  if (std::filesystem::is_directory(dir, dir_ec)) {
    auto files = files_in(dir);
    if (!files) return files.error();
    const std::filesystem::path* best = nullptr;
    // Higher than any real rank. With {".png", ".jpg"} it starts at 3; a.jpg is taken with rank 1,
    // then a.png replaces it with rank 0, so the order of the list is the order of preference.
    std::size_t best_rank = extensions.size() + 1;
    for (const auto& f : *files) {
      // A file with this stem and no extension is the exact name, already dealt with above.
      if (f.stem().string() != stem || f.extension().empty()) continue;
      std::size_t rank = 0;
      if (extensions.size() != 0) {
        auto it = std::find(extensions.begin(), extensions.end(), f.extension().string());
        if (it == extensions.end()) continue;
        rank = static_cast<std::size_t>(it - extensions.begin());
      }
      if (rank < best_rank) {  // files are sorted, so ties keep the first by name
        best = &f;
        best_rank = rank;
      }
    }
    if (best) return *best;
  }
  return make_error(ErrorKind::not_found, "");
}

}  // namespace

Result<std::filesystem::path> find_resource(std::string_view name,
                                            std::initializer_list<std::string_view> extensions) {
  auto found = find_in(resource_root(), name, extensions);
  // Only not_found leads on to the built resources; other errors, such as a failed listing, are
  // returned at once instead of being hidden by a second search.
  if (found || found.error().kind != ErrorKind::not_found) return found;
  if (const std::filesystem::path built = built_resource_root(); !built.empty()) {
    std::error_code ec;
    if (std::filesystem::is_directory(built, ec)) {
      auto in_built = find_in(built, name, extensions);
      if (in_built || in_built.error().kind != ErrorKind::not_found) return in_built;
    }
  }
  return make_error(ErrorKind::not_found, "resource \"" + std::string(name) + "\" not found in " +
                                              resource_root().string());
}

// Looks below resource_root() only, not in the built resources. A missing folder is not_found,
// while a folder without matching files gives an empty list.
Result<std::vector<std::filesystem::path>> resources_in_folder(std::string_view folder,
                                                               std::initializer_list<std::string_view> extensions) {
  auto dir = folder_below(resource_root(), folder, "resource folder");
  if (!dir) return dir.error();
  auto files = files_in(*dir);
  if (!files) return files.error();
  std::vector<std::filesystem::path> out;
  for (auto& f : *files)
    if (has_extension(f, extensions)) out.push_back(std::move(f));
  return out;
}

}  // namespace sv
