// Any manifest text either parses into a manifest whose dependency walks are sound, or is
// refused with an error; an accepted manifest survives writing and parsing back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "engine/assets/manifest.h"
#include "engine/assets/safe_name.h"
#include "engine/assets/sha256.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = sv::Manifest::parse(text, "input");
  if (!m) {
    if (m.error().message.rfind("input: ", 0) != 0) fail("error does not name its source", m.error().message);
    return 0;
  }
  for (const auto& [name, entry] : m->bundles()) {
    if (!sv::check_name(name) || !sv::is_content_hash(entry.hash)) fail("accepted a bad name or hash", name);
    auto order = m->all_dependencies(name);
    if (!order) fail("dependency walk failed on a checked manifest", order.error().message);
    // Each bundle once, never the bundle itself, and every bundle after its own dependencies.
    std::set<std::string> seen;
    for (const auto& dep : *order) {
      if (dep == name || !seen.insert(dep).second) fail("bad load order for", name);
      for (const auto& sub : m->find(dep)->dependencies)
        if (!seen.contains(sub)) fail("dependency loaded before its own dependency", dep + " needs " + sub);
    }
    for (const auto& dep : entry.dependencies)
      if (!seen.contains(dep)) fail("direct dependency missing from the load order", name + " needs " + dep);
  }
  std::string written = m->to_json();
  auto back = sv::Manifest::parse(written, "written");
  if (!back) fail("written manifest does not parse", back.error().message + "\n" + written);
  if (!(*back == *m)) fail("round trip changed the manifest", written);
  return 0;
}
