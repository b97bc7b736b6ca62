#include "app/awnings/register.h"

#include "app/animation/register.h"
#include "app/awnings/ZsaluziaController.h"
#include "engine/core/registry.h"

namespace sv::app {

namespace {
template <class T>
void add(const char* name) {
  auto t = sv::register_type<T>(name);
  T::reflect(t);
}
}  // namespace

void register_awnings_types() {
  static bool done = false;
  if (done) return;
  done = true;
  register_animation_types();
  add<ZsaluziaController>("ZsaluziaController");
}

}  // namespace sv::app
