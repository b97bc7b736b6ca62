// The app's commands. Each returns the process exit code.
#pragma once
#include <string>

#include "apps/shadeview/app.h"

namespace sv {

struct CommandOptions {
  AppOptions app;
  std::string script;
  std::string out;
  bool headless = false;
  bool catalogue = true;  // demo: then every product, and the contact sheet
  std::string component;  // fields: the component type (or --guide)
};

// Runs the start screen headless, printing status texts and log lines; 0 when the
// workspace would open, 1 in an end state.
int run_start(const CommandOptions& options);
int run_script_command(const CommandOptions& options);
int run_demo(const CommandOptions& options);
int run_window(const CommandOptions& options);
// `sun`: prints the sun's place for the options it is given (its own, not the app's).
int run_sun(int argc, const char* const* argv);
int run_fields_command(const CommandOptions& options);

}  // namespace sv

#include <memory>

#include "engine/core/result.h"

namespace sv {
class ScriptRunner;
class GfxBackend;
enum class GfxMode;
// A drawing backend attached to the app's frame loop (room, tracking, camera, PNG writer).
Result<std::unique_ptr<GfxBackend>> make_backend(App& app, GfxMode mode);
// Gives the runner its `capture` command when a drawing backend is available.
void install_capture(App& app, ScriptRunner& runner);
}  // namespace sv
