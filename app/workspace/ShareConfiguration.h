// The configuration the workspace shows, for the shared picture: the selected product, the
// size as its label reads, the awning's projection and angle step, the picked colours and
// fabric. ARController installs it as the capture's configuration source.
#pragma once
#include <optional>
#include <string_view>

#include "app/capture/Screenshot.h"

namespace sv::app {

class ARController;

// Nothing while no product is selected.
std::optional<PictureConfiguration> CurrentConfiguration(const ARController& c);
// The first two whole numbers of a size label ("160 x 130\ncm"); false when it has fewer.
bool ParseSizeLabel(std::string_view label, long& width, long& height);

}  // namespace sv::app
