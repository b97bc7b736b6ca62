#include "app/animation/register.h"

#include "app/animation/BlendHelper.h"
#include "app/animation/BlendLimiters.h"
#include "app/animation/BlendLogicController.h"
#include "app/animation/OpenCloseAnimController.h"
#include "app/workspace/register.h"
#include "engine/core/registry.h"

namespace sv::app {

namespace {
template <class T>
void add(const char* name) {
  auto t = sv::register_type<T>(name);
  T::reflect(t);
}
}  // namespace

void register_animation_types() {
  static bool done = false;
  if (done) return;
  done = true;
  register_workspace_types();
  add<OpenCloseAnimController>("OpenCloseAnimController");
  add<BlendLogicController>("BlendLogicController");
  add<BlendHelper>("BlendHelper");
  add<BlendLimiters>("BlendLimiters");
}

}  // namespace sv::app
