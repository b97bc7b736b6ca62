#include "app/colours/register.h"

#include "app/colours/ColorSetter.h"
#include "app/colours/RALSelector.h"
#include "app/colours/RalGroup.h"
#include "app/colours/TextureGroup.h"
#include "engine/core/registry.h"

namespace {

template <class C>
void add(const char* name) {
  auto t = sv::register_type<C>(name);
  C::reflect(t);
}

}  // namespace

void register_colours_types() {
  static bool done = false;
  if (done) return;
  done = true;
  using namespace sv::app;
  add<RalGroup>("RalGroup");
  add<RALSelector>("RALSelector");
  add<ColorSetter>("ColorSetter");
  add<TextureSetter>("TextureSetter");
  add<TextureGroup>("TextureGroup");
  add<textiltextureGroup>("textiltextureGroup");
  add<InnerTextureGroup>("InnerTextureGroup");
}
