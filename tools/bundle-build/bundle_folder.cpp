/*
 * Publishes a tree of .glb exports as bundle folders, one folder at a time. build_all groups the
 * exports by directory, takes each one's dependency names straight from the glb's JSON chunk, and
 * has load_order put them in an order in which a bundle's dependencies are already loaded when it
 * is read back. Only a bundle that reads back is written and entered in the manifest, and the
 * manifest is written after the files it lists. The first error ends the build; what was written
 * or removed before it stays that way.
 */
#include "tools/bundle-build/bundle_folder.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/assets/bundle.h"
#include "engine/assets/files.h"
#include "engine/assets/manifest.h"
#include "engine/assets/safe_name.h"

namespace sv::bundle_build {
namespace {

using Json = nlohmann::json;

// Reads four bytes as a little-endian number whatever the host's byte order: 14 00 00 00 in hex
// gives 20. There is no bounds check, so the caller must know that at + 3 is inside the span.
std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

// Returns true when the file was written and false when it already held these bytes. A file that
// cannot be read, for instance because it does not exist yet, counts as changed and goes on to the
// write.
Result<bool> write_if_changed(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  if (auto old = read_file_bytes(file); old && *old == bytes) return false;
  if (auto ok = write_file_atomic(file, bytes); !ok) return ok.error();
  return true;
}

// One export of the folder being built. load_order hands out pointers to these, so the vector
// holding them must not grow or move while the order is in use.
struct Export {
  std::string name;
  std::filesystem::path file;
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> dependencies;
};

// Dependencies before the bundles that need them, so references into them resolve on read-back.
Result<std::vector<const Export*>> load_order(const std::vector<Export>& exports, const std::string& dir) {
  std::map<std::string, const Export*> by_name;
  for (const auto& e : exports) by_name[e.name] = &e;
  std::vector<const Export*> order;
  // visiting holds the path from the root of the walk to the current bundle, done the finished
  // ones. With a -> b -> a the second visit finds a in visiting and reports a cycle; a bundle
  // shared by two others is in done by its second visit and is simply skipped.
  std::set<std::string> done, visiting;
  std::function<Result<void>(const Export&)> visit = [&](const Export& e) -> Result<void> {
    if (done.count(e.name)) return {};
    if (visiting.count(e.name)) return make_error(ErrorKind::invalid, dir + ": dependency cycle through " + e.name);
    visiting.insert(e.name);
    for (const auto& d : e.dependencies) {
      auto it = by_name.find(d);
      if (it == by_name.end())
        return make_error(ErrorKind::invalid, e.file.string() + ": depends on \"" + d + "\", which " + dir +
                                                  " does not have");
      if (auto ok = visit(*it->second); !ok) return ok;
    }
    visiting.erase(e.name);
    done.insert(e.name);
    // Appended after the loop over its dependencies. If chair needs common, the order is common,
    // chair, although chair comes first in the input.
    order.push_back(&e);
    return {};
  };
  for (const auto& e : exports)
    if (auto ok = visit(e); !ok) return ok.error();
  return order;
}

}  // namespace

Result<std::vector<std::string>> glb_dependencies(std::span<const std::uint8_t> glb, std::string_view source) {
  auto bad = [&](const std::string& what) { return make_error(ErrorKind::parse, std::string(source) + ": " + what); };
  // 20 bytes are the glb's 12-byte header plus the length and type of its first chunk. The size
  // test comes first, so the reads at 0, 12 and 16 stay inside the data.
  if (glb.size() < 20 || u32_at(glb, 0) != 0x46546C67u) return bad("not a glb");
  const std::uint32_t json_length = u32_at(glb, 12);
  // The length is compared with what is left after those 20 bytes instead of being added to an
  // offset, so a huge length cannot wrap around. A 100-byte file allows at most 80.
  if (u32_at(glb, 16) != 0x4E4F534Au || json_length > glb.size() - 20) return bad("the glb has no JSON chunk");
  const auto* text = reinterpret_cast<const char*>(glb.data() + 20);
  // With exceptions turned off, a syntax error comes back as a discarded value.
  Json j = Json::parse(text, text + json_length, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return bad("the glb's JSON chunk is not JSON");
  std::vector<std::string> out;
  auto scenes = j.find("scenes");
  if (scenes == j.end() || !scenes->is_array() || scenes->empty()) return out;
  std::size_t scene = 0;
  // An absent index, or one that is not an unsigned number, leaves the first scene in use.
  if (auto s = j.find("scene"); s != j.end() && s->is_number_unsigned()) scene = s->get<std::size_t>();
  if (scene >= scenes->size()) return bad("the default scene does not exist");
  const Json& extras = (*scenes)[scene].value("extras", Json::object());
  if (!extras.is_object() || !extras.contains("dependencies")) return out;
  const Json& deps = extras["dependencies"];
  if (deps.is_string()) return std::vector<std::string>{deps.get<std::string>()};  // a one-item list in Blender
  if (!deps.is_array()) return bad("the scene's \"dependencies\" must be a list of bundle names");
  for (const auto& d : deps) {
    if (!d.is_string()) return bad("the scene's \"dependencies\" must be a list of bundle names");
    if (auto ok = check_name(d.get<std::string>(), "dependency name"); !ok) return bad(ok.error().message);
    // Repeated names are dropped and the first position kept: common, glass, common becomes
    // common, glass.
    if (std::find(out.begin(), out.end(), d.get<std::string>()) == out.end()) out.push_back(d.get<std::string>());
  }
  return out;
}

namespace {

// The published folders of data_root: those holding a manifest, '/'-separated.
std::vector<std::string> published_folders(const std::filesystem::path& data_root) {
  // A manifest is recognised by its place: a file named like the platform folder it lies in. Going
  // up two levels from it turns sofas/Android/Android into sofas. The list is complete before it
  // is returned, so the caller can delete folders while going through it.
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(data_root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file() && it->path().filename() == kPlatformFolder &&
        it->path().parent_path().filename() == kPlatformFolder)
      out.push_back(std::filesystem::relative(it->path().parent_path().parent_path(), data_root).generic_string());
  return out;
}

}  // namespace

Result<std::vector<BuiltFolder>> build_all(const std::filesystem::path& exports_root,
                                           const std::filesystem::path& data_root, std::ostream* log,
                                           const std::filesystem::path& models_root) {
  std::error_code ec;
  if (!std::filesystem::is_directory(exports_root, ec))
    return make_error(ErrorKind::not_found, "no exports folder " + exports_root.string());
  // Keyed by relative directory and sorted, so folders are built and logged in the same order on
  // every run.
  std::map<std::string, std::vector<std::filesystem::path>> folders;
  std::vector<std::filesystem::path> orphans;
  for (auto it = std::filesystem::recursive_directory_iterator(exports_root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file() || it->path().extension() != ".glb") continue;
    std::string dir = std::filesystem::relative(it->path().parent_path(), exports_root).generic_string();
    if (!models_root.empty()) {
      const auto script = models_root / dir / (it->path().stem().string() + ".py");
      if (std::error_code e; !std::filesystem::is_regular_file(script, e)) {
        // Only noted here and deleted after the walk, since whether a directory iterator notices
        // changes made during the walk is unspecified.
        orphans.push_back(it->path());
        continue;
      }
    }
    folders[dir].push_back(it->path());
  }
  // Must come before the deletions below: a walk cut short by an error would make folders look as
  // if they had no model left, and their published files would go.
  if (ec) return make_error(ErrorKind::io, "cannot list " + exports_root.string() + ": " + ec.message());
  // The export of a deleted script would come back with every build.
  for (const auto& f : orphans) {
    std::filesystem::remove(f, ec);
    if (log) *log << "removed " << f.string() << " (its script is gone)\n";
  }
  if (!models_root.empty())
    for (const std::string& dir : published_folders(data_root))
      if (!folders.count(dir)) {
        // No model left in the folder: nothing of it is served any more.
        std::filesystem::remove_all(data_root / dir / std::string(kPlatformFolder), ec);
        if (log) *log << "removed " << (data_root / dir).string() << " (no model left in it)\n";
      }

  std::vector<BuiltFolder> built;
  for (auto& [dir, files] : folders) {
    if (dir == ".") return make_error(ErrorKind::invalid, "model exports belong in a folder below " + exports_root.string());
    if (auto ok = check_relative_path(dir, "bundle folder"); !ok) return ok.error();
    // Directory listings have no fixed order; sorting makes the load order repeatable.
    std::sort(files.begin(), files.end());
    std::vector<Export> exports;
    for (const auto& file : files) {
      Export e;
      e.name = file.stem().string();
      e.file = file;
      if (auto ok = check_name(e.name, "bundle name"); !ok) return make_error(ok.error().kind, file.string() + ": " + ok.error().message);
      // Its target would be the very path of the manifest.
      if (e.name == kPlatformFolder)
        return make_error(ErrorKind::invalid, file.string() + ": a bundle cannot take the manifest's name");
      auto bytes = read_file_bytes(file);
      if (!bytes) return bytes.error();
      e.bytes = std::move(*bytes);
      auto deps = glb_dependencies(e.bytes, file.string());
      if (!deps) return deps.error();
      e.dependencies = std::move(*deps);
      exports.push_back(std::move(e));
    }
    auto order = load_order(exports, dir);
    if (!order) return order.error();

    const std::filesystem::path folder = data_root / dir;
    const std::filesystem::path platform = folder / std::string(kPlatformFolder);
    Manifest manifest;
    BuiltFolder out{dir, {}};
    // Bundles of this folder that have been read back, by name. The shared pointers keep them
    // alive while later bundles refer to them.
    std::map<std::string, std::shared_ptr<const Bundle>> loaded;
    for (const Export* e : *order) {
      // Read back what will be served: a model the reader refuses must fail the build, not the app.
      BundleReadOptions options{{}, false};
      // at() finds every name, because load_order has placed the dependencies earlier and refused
      // unknown ones.
      for (const auto& d : e->dependencies) options.dependencies.push_back(loaded.at(d));
      auto check = read_bundle(e->bytes, e->name, options);
      if (!check) return make_error(check.error().kind, e->file.string() + ": the reader refuses it: " + check.error().message);
      loaded[e->name] = *check;
      const std::filesystem::path target = platform / e->name;
      auto changed = write_if_changed(target, e->bytes);
      if (!changed) return changed.error();
      if (auto ok = manifest.add_file(e->name, target, e->dependencies); !ok)
        return make_error(ok.error().kind, e->file.string() + ": " + ok.error().message);
      if (log)
        *log << (*changed ? "wrote " : "unchanged ") << (std::filesystem::path(dir) / kPlatformFolder / e->name).string()
             << " (" << e->bytes.size() << " bytes)\n";
      out.bundles.push_back(e->name);
    }
    std::sort(out.bundles.begin(), out.bundles.end());
    // A folder that fails here keeps its previous manifest, since the new one has not been written
    // yet.
    if (auto ok = manifest.check(); !ok) return make_error(ok.error().kind, dir + ": " + ok.error().message);
    // A bundle whose script was removed must not linger next to the manifest.
    std::vector<std::filesystem::path> stale;
    for (auto it = std::filesystem::directory_iterator(platform, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // Spared are the manifest, the bundles it lists, names starting with a dot and whatever is
      // not a regular file.
      if (it->is_regular_file() && name != kPlatformFolder && !manifest.contains(name) && name[0] != '.')
        stale.push_back(it->path());
    }
    for (const auto& f : stale) {
      std::filesystem::remove(f, ec);
      if (log) *log << "removed " << f.string() << "\n";
    }
    std::string json = manifest.to_json();
    auto changed = write_if_changed(manifest_path(folder), std::vector<std::uint8_t>(json.begin(), json.end()));
    if (!changed) return changed.error();
    built.push_back(std::move(out));
  }
  return built;
}

}  // namespace sv::bundle_build
