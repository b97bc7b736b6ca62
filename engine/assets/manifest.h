// The bundle manifest of one bundle folder: every bundle with its content hash, byte size
// and direct dependencies. It lives at <folder>/Android/Android (the platform folder twice,
// as the bundle manager fetches it) and is JSON:
//
//   {
//     "format": 1,
//     "bundles": {
//       "common":     {"hash": "sha256-<64 hex>", "size": 5120, "dependencies": []},
//       "arm_awning": {"hash": "sha256-<64 hex>", "size": 81920, "dependencies": ["common"]}
//     }
//   }
//
// Parsing refuses what would make loading unsafe or undefined: bundle and dependency names
// that are not single safe path components (or that equal the manifest's own name), hashes
// not of the form "sha256-" + 64 lowercase hex, dependencies on unlisted bundles, a bundle
// listing a dependency twice, and dependency cycles. "size" may be absent (0 = unknown);
// "format", when present, must be 1. Unknown keys are ignored.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"

namespace sv {

// The platform folder of bundle addresses and the manifest's own name.
inline constexpr std::string_view kPlatformFolder = "Android";

// <folder>/Android/Android for a folder on disk.
std::filesystem::path manifest_path(const std::filesystem::path& folder);
// Addresses below a folder address that ends in '/': folder + "Android/" + bundle, and the
// manifest's folder + "Android/Android".
std::string bundle_address(std::string_view folder_address, std::string_view bundle);
std::string manifest_address(std::string_view folder_address);

struct ManifestEntry {
  std::string hash;  // "sha256-" + hex of the bundle file's bytes
  std::uint64_t size = 0;
  std::vector<std::string> dependencies;  // direct ones, in listed order

  bool operator==(const ManifestEntry&) const = default;
};

class Manifest {
 public:
  static constexpr int kFormat = 1;

  // `source` names the text in errors (a file or an address).
  static Result<Manifest> parse(std::string_view text, std::string_view source = "manifest");
  static Result<Manifest> load(const std::filesystem::path& file);

  // Pretty JSON, bundles by name; parse(to_json()) gives back an equal manifest.
  std::string to_json() const;
  Result<void> save(const std::filesystem::path& file) const;  // written atomically

  // Adds or replaces one bundle after checking its name, hash and dependency names;
  // dependencies may be added later, check() then tests the whole.
  Result<void> add(std::string name, ManifestEntry entry);
  // Hashes and measures a bundle file for add(): what the bundle builder uses.
  Result<void> add_file(std::string name, const std::filesystem::path& file, std::vector<std::string> dependencies);
  // Every dependency listed and no cycles; parse() and save() run it.
  Result<void> check() const;

  bool empty() const { return bundles_.empty(); }
  std::size_t size() const { return bundles_.size(); }
  bool contains(std::string_view name) const;
  const ManifestEntry* find(std::string_view name) const;  // nullptr when not listed
  std::vector<std::string> bundle_names() const;           // sorted
  const std::map<std::string, ManifestEntry, std::less<>>& bundles() const { return bundles_; }

  // not_found naming the bundle and the manifest when `name` is not listed.
  Result<std::string> hash_of(std::string_view name) const;
  Result<std::vector<std::string>> dependencies_of(std::string_view name) const;
  // Every bundle that `name` needs, directly or not, each once, in an order that loads a
  // bundle only after its own dependencies; `name` itself is not included.
  Result<std::vector<std::string>> all_dependencies(std::string_view name) const;

  const std::string& source() const { return source_; }
  bool operator==(const Manifest& other) const { return bundles_ == other.bundles_; }

 private:
  std::map<std::string, ManifestEntry, std::less<>> bundles_;
  std::string source_ = "manifest";
  bool checked_ = true;  // check() passed since the last add(); parse() leaves it set
};

}  // namespace sv
