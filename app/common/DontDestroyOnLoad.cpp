/*
 * Marks nodes to be kept across screen changes and remembers them in one process-wide list. The
 * scene does the keeping; the list holds weak references, so it never prolongs a node's life.
 */
#include "app/common/DontDestroyOnLoad.h"

#include <algorithm>

#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"

namespace sv::app {

namespace {
std::vector<sv::Ref<sv::Node>>& kept() {
  static std::vector<sv::Ref<sv::Node>> nodes;
  return nodes;
}
}  // namespace

void DontDestroyOnLoad(sv::Node& node) {
  node.scene().keep_on_screen_change(node);
  auto& k = kept();
  // Dead entries are dropped first, which keeps the list from growing over many screens. Marking a
  // node twice leaves its first position unchanged.
  std::erase_if(k, [](const sv::Ref<sv::Node>& r) { return !r; });
  if (std::none_of(k.begin(), k.end(), [&](const sv::Ref<sv::Node>& r) { return r.get() == &node; }))
    k.emplace_back(&node);
}

std::vector<sv::Node*> DontDestroyOnLoadNodes() {
  std::vector<sv::Node*> out;
  for (auto& r : kept())
    if (r) out.push_back(r.get());
  return out;
}

}  // namespace sv::app
