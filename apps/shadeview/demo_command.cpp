// `shadeview demo` and `shadeview window`: the app with pictures.
#include <cstdio>

#include "apps/shadeview/commands.h"
#include "apps/shadeview/script.h"

namespace sv {

void install_capture(App&, ScriptRunner&) {}

int run_demo(const CommandOptions&) {
  std::fprintf(stderr, "shadeview demo: no drawing backend in this build\n");
  return 1;
}

int run_window(const CommandOptions&) {
  std::fprintf(stderr, "shadeview window: no drawing backend in this build\n");
  return 1;
}

}  // namespace sv
