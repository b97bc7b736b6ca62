#include "engine/platform/platform.h"

namespace sv {

void register_platform_types() {}

}  // namespace sv
