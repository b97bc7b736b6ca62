// The layer order of engine/, lowest first. It is the CMake link graph drawn as layers:
//
//   0  core
//   1  time, render, sun, net        (each on core alone)
//   2  anim, platform, ar            (anim, platform: time + render; ar: time)
//   3  ui, assets                    (ui: platform; assets' bundle half: anim, net, render)
//   4  gfx                           (draws render, ui and the ar camera through platform)
//
// A module includes only modules of lower layers, never a sibling of its own layer: a new
// sideways dependency is a decision, so it has to be made here, by moving a module.
// Scene data (core, render, ui, anim) also never reaches a backend (gfx, net, ar), even
// where the layers alone would allow it (ui over ar).
//
// Above the engine: engine/ includes nothing outside engine/; app/ includes neither apps/
// nor tools/ (the tools share the app's set-up through app/setup); tools/ never includes
// apps/. Folder to folder, the graph has no circle.
#include "tests/layering/layering.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>

namespace sv::layering {
namespace {

const std::map<std::string, int>& engine_layers() {
  static const std::map<std::string, int> layers{
      {"core", 0},  {"time", 1},     {"render", 1}, {"sun", 1},    {"net", 1}, {"anim", 2},
      {"platform", 2}, {"ar", 2},    {"ui", 3},     {"assets", 3}, {"gfx", 4},
  };
  return layers;
}

bool is_scene_module(const std::string& m) {
  return m == "core" || m == "render" || m == "ui" || m == "anim";
}
bool is_backend_module(const std::string& m) { return m == "gfx" || m == "net" || m == "ar"; }

std::string top_of(const std::string& path) { return path.substr(0, path.find('/')); }

// "engine/ui/widgets.h" -> "ui"; empty for anything outside engine/.
std::string engine_module(const std::string& folder) {
  return top_of(folder) == "engine" ? folder.substr(folder.find('/') + 1) : std::string();
}

std::string quoted(const Include& inc) { return inc.file + " includes \"" + inc.target + "\""; }

std::optional<std::string> engine_fault(const Include& inc, const std::string& from,
                                        const std::string& to) {
  if (top_of(to) != "engine")
    return quoted(inc) + ": engine/ includes only engine/ (" + to + " is above it)";
  const std::string a = engine_module(from), b = engine_module(to);
  if (a == b) return std::nullopt;
  const auto& layers = engine_layers();
  for (const std::string& m : {a, b})
    if (!layers.contains(m))
      return quoted(inc) + ": engine/" + m + " has no layer; give it one in tests/layering";
  if (is_scene_module(a) && is_backend_module(b))
    return quoted(inc) + ": scene data (engine/" + a + ") never reaches a backend (engine/" + b + ")";
  const int la = layers.at(a), lb = layers.at(b);
  if (lb >= la)
    return quoted(inc) + ": engine/" + a + " (layer " + std::to_string(la) +
           ") includes only lower layers, and engine/" + b + " is layer " + std::to_string(lb);
  return std::nullopt;
}

std::optional<std::string> rule_fault(const Include& inc) {
  const std::string from = folder_of(inc.file), to = folder_of(inc.target);
  const std::string ft = top_of(from), tt = top_of(to);
  if (ft == "engine") return engine_fault(inc, from, to);
  if (ft == "app" && (tt == "apps" || tt == "tools"))
    return quoted(inc) + ": app/ is built on engine/ only, never on " + tt + "/";
  if (ft == "tools" && tt == "apps")
    return quoted(inc) + ": tools/ share the app through app/, never through apps/";
  return std::nullopt;
}

// Folder graph: for each edge, the first include that makes it (to name it in a circle).
using Graph = std::map<std::string, std::map<std::string, const Include*>>;

void find_circles(const Graph& graph, std::vector<std::string>& faults) {
  enum class Mark { none, open, done };
  std::map<std::string, Mark> mark;
  std::vector<std::string> path;
  std::set<std::set<std::string>> seen;  // one report per circle, whichever folder it starts at

  auto visit = [&](auto&& self, const std::string& folder) -> void {
    mark[folder] = Mark::open;
    path.push_back(folder);
    if (auto edges = graph.find(folder); edges != graph.end()) {
      for (const auto& [next, inc] : edges->second) {
        if (mark[next] == Mark::open) {
          const auto start = std::find(path.begin(), path.end(), next);
          std::set<std::string> members(start, path.end());
          if (!seen.insert(members).second) continue;
          std::string text = "include circle: ";
          for (auto it = start; it != path.end(); ++it) text += *it + " -> ";
          text += next + " (";
          for (auto it = start; it != path.end(); ++it) {
            const std::string& to = (it + 1 == path.end()) ? next : *(it + 1);
            text += (it == start ? "" : "; ") + quoted(*graph.at(*it).at(to));
          }
          faults.push_back(text + ")");
        } else if (mark[next] == Mark::none) {
          self(self, next);
        }
      }
    }
    path.pop_back();
    mark[folder] = Mark::done;
  };
  for (const auto& [folder, edges] : graph)
    if (mark[folder] == Mark::none) visit(visit, folder);
}

}  // namespace

std::string folder_of(const std::string& path) {
  const std::string top = top_of(path);
  if (top == "bench" || path.find('/') == std::string::npos) return top;
  const auto second = path.find('/', top.size() + 1);
  return path.substr(0, second);
}

std::vector<Include> scan_includes(const std::filesystem::path& root,
                                   const std::vector<std::string>& tops) {
  static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
  static const std::set<std::string> sources{".h", ".hpp", ".cpp", ".cc", ".c", ".inl"};
  std::vector<Include> found;
  for (const std::string& top : tops) {
    const auto dir = root / top;
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file() || !sources.contains(entry.path().extension().string())) continue;
      const std::string file = entry.path().lexically_relative(root).generic_string();
      std::ifstream in(entry.path());
      std::smatch m;
      for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, m, include_line)) found.push_back({file, m[1]});
    }
  }
  std::sort(found.begin(), found.end(),
            [](const Include& a, const Include& b) { return std::tie(a.file, a.target) < std::tie(b.file, b.target); });
  return found;
}

std::vector<std::string> include_faults(const std::vector<Include>& includes) {
  std::vector<std::string> faults;
  Graph graph;
  for (const Include& inc : includes) {
    if (auto fault = rule_fault(inc)) faults.push_back(*fault);
    const std::string from = folder_of(inc.file), to = folder_of(inc.target);
    if (from != to) graph[from].try_emplace(to, &inc);
  }
  find_circles(graph, faults);
  return faults;
}

}  // namespace sv::layering
