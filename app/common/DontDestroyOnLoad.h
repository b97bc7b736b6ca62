// The keep-on-screen-change marker: a node asked to survive screen changes
// (dontDestroyOnLoad) keeps its root in the scene when the next screen is loaded.
#pragma once
#include <vector>

#include "engine/core/fwd.h"

namespace sv {
}

namespace sv::app {

void DontDestroyOnLoad(sv::Node& node);
// The live nodes marked above, in the order they were marked.
std::vector<sv::Node*> DontDestroyOnLoadNodes();

}  // namespace sv::app
