/*
 * Exposes no fields; the component carries meaning by its presence alone.
 */
#include "app/workspace/DisableBounding.h"

#include "engine/core/registry.h"

namespace sv::app {

void DisableBounding::reflect(sv::TypeBuilder<DisableBounding>&) {
}

}  // namespace sv::app
