// What the colour and texture pickers share: a row of swatches under the picker's own node,
// each a copy of the picker's swatch template whose toggle joins the row's toggle group (so
// the picked swatch is the one marked), pressed through the template's Click component.
#pragma once
#include <functional>
#include <string>

#include "engine/core/fwd.h"
#include "engine/ui/fwd.h"

namespace sv::app::swatches {

// Destroys every child of the row at once, last first.
void Clear(sv::Node& row);
// A copy of `prefab` as the row's last child, named `name`, its toggle (if any) in the row's
// toggle group (if any).
sv::Node& Add(sv::Node& row, const sv::Node& prefab, const std::string& name);
// The first image of the swatch, the swatch itself first, then its children depth first.
sv::ui::Image* FirstImage(sv::Node& swatch);
// The texture swatch's picture: the image on the first child of its first child.
sv::ui::Image* PictureImage(sv::Node& swatch);
// The first text of the swatch, if it has one (the colour number's caption).
sv::ui::Text* FirstText(sv::Node& swatch);
// Adds `fn` to the PointerDown event of the swatch's Click component; owner identifies it.
// False when the swatch has no Click.
bool OnPress(sv::Node& swatch, const void* owner, std::function<void()> fn);
// Shows or hides the node two levels above `n` (the container of a picker's list).
void ShowGrandparent(sv::Node& n, bool on);
// The last path component of a resource name ("fabrics/stripes/Blue" -> "Blue").
std::string LeafName(const std::string& resource_name);

}  // namespace sv::app::swatches
