/*
 * Turns manifest text into a checked map of bundles and answers questions about it. parse() fills
 * plain records from the JSON, hands the entries one by one to add(), then has check() test them
 * as a whole. add() clears checked_, so all_dependencies() runs check() first on a manifest that
 * was changed after parsing. check() and all_dependencies() share make_graph() and walk(), which
 * find cycles and produce the load order.
 */
#include "engine/assets/manifest.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "engine/assets/files.h"
#include "engine/assets/json_records.h"
#include "engine/assets/safe_name.h"
#include "engine/assets/sha256.h"

namespace sv {

// No member is optional, so an absent key leaves the default: an empty hash, which add() refuses,
// a size of 0, or no dependencies.
template <>
struct RecordFields<ManifestEntry> {
  static constexpr auto fields = std::tuple{field("hash", &ManifestEntry::hash), field("size", &ManifestEntry::size),
                                            field("dependencies", &ManifestEntry::dependencies)};
};

namespace {

// Both members are optional so that parse() can tell an absent key from a present one: a missing
// "bundles" is an error, while an empty object gives an empty manifest. A JSON null counts as
// absent.
struct ManifestFile {
  std::optional<int> format;
  std::optional<std::map<std::string, ManifestEntry>> bundles;
  static constexpr auto record_fields() {
    return std::tuple{field("format", &ManifestFile::format), field("bundles", &ManifestFile::bundles)};
  }
};

// Makes a name from the text fit for an error message: control bytes become '?', so it cannot
// break the line, and anything past 200 bytes is cut and marked with "...".
std::string quote_name(std::string_view s) {
  std::string out = "\"";
  // The byte must be unsigned: where char is signed, UTF-8 bytes from 0x80 up would be negative,
  // compare below 0x20 and turn into '?'.
  for (unsigned char c : s.substr(0, 200)) out.push_back(c < 0x20 ? '?' : static_cast<char>(c));
  if (s.size() > 200) out += "...";
  return out + "\"";
}

Error with_source(const std::string& source, Error e) {
  e.message = source + ": " + e.message;
  return e;
}

}  // namespace

std::filesystem::path manifest_path(const std::filesystem::path& folder) {
  return folder / std::string(kPlatformFolder) / std::string(kPlatformFolder);
}

// Plain joining: "data/" and "common" give "data/Android/common". The slash after the folder is
// the caller's part and is not added here.
std::string bundle_address(std::string_view folder_address, std::string_view bundle) {
  std::string out(folder_address);
  out += kPlatformFolder;
  out += '/';
  out += bundle;
  return out;
}

// The manifest sits where a bundle named like the platform folder would, which is why add()
// refuses that name.
std::string manifest_address(std::string_view folder_address) { return bundle_address(folder_address, kPlatformFolder); }

Result<Manifest> Manifest::parse(std::string_view text, std::string_view source) {
  auto file = from_json_text<ManifestFile>(text, source);
  if (!file) return file.error();
  Manifest m;
  m.source_ = std::string(source);
  // An absent format is accepted; only a present and different one is refused.
  if (file->format && *file->format != kFormat)
    return make_error(ErrorKind::invalid, m.source_ + ": manifest format " + std::to_string(*file->format) +
                                              " is not supported (expected " + std::to_string(kFormat) + ")");
  if (!file->bundles) return make_error(ErrorKind::invalid, m.source_ + ": no \"bundles\" object");
  // Dependencies on bundles not added yet are fine here, as add() does not look them up:
  // "arm_awning" comes before the "common" it needs.
  for (auto& [name, entry] : *file->bundles) {
    if (auto ok = m.add(name, std::move(entry)); !ok) return ok.error();
  }
  if (auto ok = m.check(); !ok) return ok.error();
  // Each add() cleared the flag, so it is set again only now that check() has passed.
  m.checked_ = true;
  return m;
}

Result<Manifest> Manifest::load(const std::filesystem::path& file) {
  auto text = read_file_text(file);
  if (!text) return text.error();
  return parse(*text, file.string());
}

std::string Manifest::to_json() const {
  ManifestFile file;
  file.format = kFormat;
  // Copied element by element because the two maps differ in comparator and so are different
  // types.
  file.bundles.emplace(bundles_.begin(), bundles_.end());
  return to_json_text(file, 2) + "\n";
}

Result<void> Manifest::save(const std::filesystem::path& file) const {
  // Checked before anything is written, so a manifest that fails leaves an existing file
  // untouched.
  if (auto ok = check(); !ok) return ok.error();
  return write_file_atomic(file, to_json());
}

// All tests come before the map is changed, so a refused entry leaves the manifest and checked_ as
// they were. Whether dependencies are listed, and whether they form a cycle, is left to check(); a
// bundle depending on itself passes here and is found there as a cycle.
Result<void> Manifest::add(std::string name, ManifestEntry entry) {
  if (auto ok = check_name(name, "bundle name"); !ok) return with_source(source_, ok.error());
  if (name == kPlatformFolder)
    return make_error(ErrorKind::refused_name,
                      source_ + ": bundle name " + quote_name(name) + " refused: it is the manifest's own name");
  if (entry.hash.empty())
    return make_error(ErrorKind::invalid, source_ + ": bundle " + quote_name(name) + " has no \"hash\"");
  if (!is_content_hash(entry.hash))
    return make_error(ErrorKind::invalid, source_ + ": bundle " + quote_name(name) + ": hash " + quote_name(entry.hash) +
                                              " is not \"sha256-\" followed by 64 lowercase hex digits");
  for (std::size_t i = 0; i < entry.dependencies.size(); ++i) {
    const std::string& dep = entry.dependencies[i];
    if (auto ok = check_name(dep, "dependency name"); !ok)
      return make_error(ErrorKind::refused_name, source_ + ": bundle " + quote_name(name) + ": " + ok.error().message);
    // Searches only the names before position i. For a, b, a the search at i = 2 covers the first
    // two, finds a at 0 instead of reaching the end of that range, and reports it.
    if (std::find(entry.dependencies.begin(), entry.dependencies.begin() + static_cast<std::ptrdiff_t>(i), dep) !=
        entry.dependencies.begin() + static_cast<std::ptrdiff_t>(i))
      return make_error(ErrorKind::invalid, source_ + ": bundle " + quote_name(name) + " lists dependency " +
                                                quote_name(dep) + " twice");
  }
  bundles_.insert_or_assign(std::move(name), std::move(entry));
  // Replacing an entry needs this as much as adding one, since new dependencies can close a cycle.
  checked_ = false;
  return {};
}

// Hash and size come from the same bytes in memory, so they agree even if the file changes later.
Result<void> Manifest::add_file(std::string name, const std::filesystem::path& file,
                                std::vector<std::string> dependencies) {
  auto bytes = read_file_bytes(file);
  if (!bytes) return bytes.error();
  ManifestEntry entry;
  entry.hash = content_hash(*bytes);
  entry.size = bytes->size();
  entry.dependencies = std::move(dependencies);
  return add(std::move(name), std::move(entry));
}

namespace {

// Depth-first walk without recursion (dependency chains in hostile manifests can be long).
// Appends to `order` every node reachable from `start` after all of its dependencies;
// `state`: 0 unseen, 1 on the current path, 2 done. Returns the cycle as a path text, or
// an empty string when there is none.
struct Graph {
  // Points at the keys of the bundle map, and index holds views of them, so a graph must not
  // outlive the map it was made from.
  std::vector<const std::string*> names;
  std::vector<std::vector<int>> deps;
  std::unordered_map<std::string_view, int> index;
};

// Numbers the bundles in map order. The numbering needs its own pass, because a dependency may
// sort after the bundle that names it.
Graph make_graph(const std::map<std::string, ManifestEntry, std::less<>>& bundles) {
  Graph g;
  for (const auto& [name, entry] : bundles) {
    g.index.emplace(name, static_cast<int>(g.names.size()));
    g.names.push_back(&name);
  }
  for (const auto& [name, entry] : bundles) {
    std::vector<int> d;
    for (const auto& dep : entry.dependencies) {
      // Unlisted dependencies are left out. check() reports them before it builds a graph, and
      // all_dependencies() builds one only after a passed check.
      auto it = g.index.find(dep);
      if (it != g.index.end()) d.push_back(it->second);
    }
    g.deps.push_back(std::move(d));
  }
  return g;
}

// If a needs b and c, and b needs c, a walk from a appends c, b, a; c is already done when a
// reaches it the second time. `state` needs one entry per node and may be kept between calls to
// skip finished nodes. After a cycle it still holds 1s, so neither it nor `order` can be used
// further.
std::string walk(const Graph& g, int start, std::vector<char>& state, std::vector<int>& order) {
  if (state[static_cast<std::size_t>(start)] == 2) return {};
  // Each element holds a node and the position of its next dependency to look at.
  std::vector<std::pair<int, std::size_t>> stack{{start, 0}};
  state[static_cast<std::size_t>(start)] = 1;
  while (!stack.empty()) {
    // These references point into the stack, so the emplace_back() below may leave them dangling.
    // `next` is therefore advanced before the push, and neither is used after it.
    auto& [node, next] = stack.back();
    const auto& d = g.deps[static_cast<std::size_t>(node)];
    if (next < d.size()) {
      int child = d[next++];
      char& s = state[static_cast<std::size_t>(child)];
      if (s == 1) {
        std::string cycle;
        // Starts the text at the repeated node and drops the way to it: on the path x, a, b with b
        // needing a, the result is "a" -> "b" -> "a".
        auto from = std::find_if(stack.begin(), stack.end(), [&](const auto& e) { return e.first == child; });
        for (auto it = from; it != stack.end(); ++it) cycle += quote_name(*g.names[static_cast<std::size_t>(it->first)]) + " -> ";
        return cycle + quote_name(*g.names[static_cast<std::size_t>(child)]);
      }
      if (s == 0) {
        s = 1;
        stack.emplace_back(child, 0);
      }
    } else {
      state[static_cast<std::size_t>(node)] = 2;
      order.push_back(node);
      // Comes last, since `node` refers to the element being removed.
      stack.pop_back();
    }
  }
  return {};
}

}  // namespace

Result<void> Manifest::check() const {
  for (const auto& [name, entry] : bundles_) {
    for (const auto& dep : entry.dependencies) {
      if (!bundles_.contains(dep))
        return make_error(ErrorKind::invalid, source_ + ": bundle " + quote_name(name) + " depends on " + quote_name(dep) +
                                                  ", which the manifest does not list");
    }
  }
  Graph g = make_graph(bundles_);
  std::vector<char> state(g.names.size(), 0);
  std::vector<int> order;
  // Starts from every bundle, because a cycle need not be reachable from the first. The shared
  // state keeps finished nodes from being walked again.
  for (int i = 0; i < static_cast<int>(g.names.size()); ++i) {
    std::string cycle = walk(g, i, state, order);
    if (!cycle.empty()) return make_error(ErrorKind::invalid, source_ + ": dependency cycle " + cycle);
  }
  return {};
}

bool Manifest::contains(std::string_view name) const { return bundles_.find(name) != bundles_.end(); }

// The pointer leads into the map: add() for another name leaves it valid, add() for the same name
// changes the entry behind it.
const ManifestEntry* Manifest::find(std::string_view name) const {
  auto it = bundles_.find(name);
  return it == bundles_.end() ? nullptr : &it->second;
}

std::vector<std::string> Manifest::bundle_names() const {
  std::vector<std::string> out;
  out.reserve(bundles_.size());
  for (const auto& [name, entry] : bundles_) out.push_back(name);
  return out;
}

namespace {
Error not_listed(const std::string& source, std::string_view name) {
  return make_error(ErrorKind::not_found, source + ": bundle " + quote_name(name) + " is not listed");
}
}  // namespace

Result<std::string> Manifest::hash_of(std::string_view name) const {
  const ManifestEntry* e = find(name);
  if (!e) return not_listed(source_, name);
  return e->hash;
}

Result<std::vector<std::string>> Manifest::dependencies_of(std::string_view name) const {
  const ManifestEntry* e = find(name);
  if (!e) return not_listed(source_, name);
  return e->dependencies;
}

Result<std::vector<std::string>> Manifest::all_dependencies(std::string_view name) const {
  const ManifestEntry* e = find(name);
  if (!e) return not_listed(source_, name);
  // This method is const and does not store the outcome, so after an add() each call checks again.
  if (!checked_) {
    if (auto ok = check(); !ok) return ok.error();
  }
  Graph g = make_graph(bundles_);
  std::vector<char> state(g.names.size(), 0);
  std::vector<int> order;
  // at() cannot throw: find() succeeded above and the graph has a node for each bundle.
  int start = g.index.at(name);
  std::string cycle = walk(g, start, state, order);
  if (!cycle.empty()) return make_error(ErrorKind::invalid, source_ + ": dependency cycle " + cycle);
  std::vector<std::string> out;
  out.reserve(order.size());
  for (int i : order)
    if (i != start) out.push_back(*g.names[static_cast<std::size_t>(i)]);
  return out;
}

}  // namespace sv
