// The triangles a product casts its shadow with: every visible mesh under a node, in world
// space, blend shapes applied.
#pragma once

#include <vector>

#include "app/shade/shaded_share.h"

namespace sv {
class Node;
}

namespace sv::app {

std::vector<Triangle> shadow_casters(const Node& root);

}  // namespace sv::app
