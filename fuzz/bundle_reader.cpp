// Any bytes either read as a bundle whose parts are sound, or are refused with an error
// that names the bundle. An accepted bundle's assets can be instantiated and deformed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/assets/bundle.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"
#include "tests/bundles/glb_util.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
  std::abort();
}

// The tests' probe component carries every kind of reference a bundle field can hold.
bool setup() {
  sv::set_log_sink([](sv::LogLevel, std::string_view) {});
  sv::app::bundletest::register_probe();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = setup();
  (void)ready;
  auto b = sv::read_bundle({data, size}, "fuzz");
  if (!b) {
    if (b.error().message.find("fuzz") == std::string::npos) fail("error does not name the bundle", b.error().message);
    return 0;
  }
  for (const auto& m : (*b)->meshes) {
    if (!m) continue;
    if (auto ok = m->validate(); !ok) fail("accepted a mesh that does not validate", ok.error().message);
  }
  for (const auto& t : (*b)->textures)
    if (!t || !t->image || t->image->pixels.size() != static_cast<std::size_t>(t->width()) * t->height() * 4)
      fail("accepted a texture without matching pixels", t ? t->name : "(null)");
  for (sv::Node* a : (*b)->assets) {
    if (!a || a->parent()) fail("an asset that is not a root", a ? a->name() : "(null)");
    sv::Scene live;
    sv::Node& copy = sv::instantiate_into(live, *a);
    for (auto* r : copy.get_components_in_children<sv::BlendShapeRenderer>(true)) {
      for (std::size_t i = 0; r->shared_mesh() && i < r->shared_mesh()->blend_shape_count(); ++i)
        r->set_blend_shape_weight(static_cast<int>(i), 50);
      (void)r->local_bounds();
    }
  }
  return 0;
}
