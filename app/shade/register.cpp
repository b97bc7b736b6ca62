/*
 * Registers the render and UI types ahead of SunPanel, once per process: the static flag turns
 * later calls into no-ops.
 */
#include "app/shade/register.h"

#include "app/shade/SunPanel.h"
#include "engine/core/registry.h"
#include "engine/render/register.h"
#include "engine/ui/ui.h"

namespace sv::app {

void register_shade_types() {
  static bool done = false;
  if (done) return;
  done = true;
  sv::register_render_types();
  sv::register_ui_types();
  sv::register_component<SunPanel>("SunPanel");
}

}  // namespace sv::app
