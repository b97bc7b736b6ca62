// What the older product line's size components share beyond the sizing vocabulary
// (app/sizing): the null-reference report of an authored reference that the model left
// empty, and the widened bounds of meshes that blend shapes stretch.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/field.h"
#include "engine/core/object.h"
#include "engine/core/require.h"

namespace sv::app::sizing {

// The referenced object; a missing one logs the engine's null-reference error naming
// `what` ("Zsaluzia.hider") and ends the current callback (sv::require).
template <class T>
T* need(const sv::Ref<T>& ref, std::string_view what) {
  return &sv::require(ref, what);
}
inline sv::Node* need(const sv::TemplateRef& ref, std::string_view what) { return &sv::require(ref, what); }
// The same for something that is missing without a reference (a template's renderer).
[[noreturn]] inline void null_reference(std::string_view what) { sv::null_reference(what); }

}  // namespace sv::app::sizing

namespace sv {
class MeshFilter;
class Node;
}

namespace sv::app::sizing {
// Widens the filter's mesh bounds for meshes that the shader or blend shapes stretch: same
// centre, new half-size = (old half-size + 1) / 2. A mesh shared with the bundle or another
// model gets a copy of its own first, so widening one model never changes another's measure.
void widen_bounds(sv::MeshFilter& filter);
// The mesh filter of `node` (if any) followed by those of `node` and all its descendants.
std::vector<sv::Ref<sv::MeshFilter>> filters_for_widening(sv::Node& node);
}  // namespace sv::app::sizing
