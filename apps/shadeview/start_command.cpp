// `shadeview start` and `shadeview run`: the start screen headless, as a terminal shows it,
// then (for run) the workspace driven by a script.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "apps/shadeview/commands.h"
#include "apps/shadeview/embedded_service.h"
#include "apps/shadeview-service/data_service.h"
#include "apps/shadeview/script.h"
#include "engine/gfx/gfx.h"

namespace sv {

int run_start(const CommandOptions& options) {
  App app(options.app);
  if (auto r = app.init(); !r) {
    std::fprintf(stderr, "shadeview: %s\n", r.error().message.c_str());
    return 1;
  }
  if (auto r = run_start_screen(app, true, false); !r) {
    std::fprintf(stderr, "shadeview: %s\n", r.error().message.c_str());
    return 1;
  }
  std::printf("Opening the workspace\n");
  return 0;
}

int run_script_command(const CommandOptions& options) {
  if (options.script.empty()) {
    std::fprintf(stderr, "shadeview run: --script FILE is needed\n");
    return 2;
  }
  std::ifstream in(options.script);
  if (!in) {
    std::fprintf(stderr, "shadeview run: cannot read %s\n", options.script.c_str());
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  // Without a service named, the embedded one serves the build's models, as for `demo`.
  AppOptions ao = options.app;
  auto service = serve_embedded_if_none(ao);
  if (!service) {
    std::fprintf(stderr, "shadeview run: data service: %s\n", service.error().message.c_str());
    return 1;
  }
  App app(ao);
  if (auto r = app.init(); !r) {
    std::fprintf(stderr, "shadeview: %s\n", r.error().message.c_str());
    return 1;
  }
  if (auto r = run_start_screen(app, true); !r) {
    std::fprintf(stderr, "shadeview: %s\n", r.error().message.c_str());
    return 1;
  }
  // Headless drawing, so `capture` and `snapshot` have pictures; the script runs without them
  // when no drawing device can be had.
  auto gfx = make_backend(app, GfxMode::headless);
  if (!gfx) std::fprintf(stderr, "shadeview run: no drawing (%s); capture is unavailable\n", gfx.error().message.c_str());
  ScriptRunner runner(app, std::cout);
  install_capture(app, runner);
  return runner.run_text(text.str(), options.script);
}

}  // namespace sv
