/*
 * Enters the workspace's component types in the registry under string names. One public function
 * runs the engine's registrations first, then this file's three groups, then the two groups
 * defined elsewhere.
 */
#include "app/workspace/register.h"

#include "app/workspace/ARController.h"
#include "app/workspace/Menu.h"
#include "app/workspace/ModifySize.h"
#include "app/workspace/PlaneHit.h"
#include "app/workspace/RotateObject.h"
#include "app/workspace/SimpleSizedProduct.h"
#include "app/workspace/categorie.h"
#include "engine/anim/animator.h"
#include "engine/ar/session.h"
#include "app/common/model_component.h"
#include "engine/core/registry.h"
#include "engine/render/register.h"
#include "engine/ui/ui.h"

namespace sv::app {

namespace {

void register_controller() {
  sv::register_component<ARController>("ARController");
}

void register_menu() {
  sv::register_component<categorie>("categorie");
  sv::register_component<Menu>("Menu");
}

void register_sizing() {
  sv::register_component<ModifySize>("ModifySize");
  register_model_component<SimpleSizedProduct>("SimpleSizedProduct");
}

}  // namespace

void register_workspace_types() {
  static bool done = false;
  if (done) return;
  // Set before the work begins, so a nested call returns at once as a later one does. The flag is
  // a plain bool without a lock: let the first call finish before another thread makes one.
  done = true;
  sv::register_core_types();
  sv::register_render_types();
  sv::register_anim_types();
  sv::register_ui_types();
  sv::register_ar_types();
  register_controller();
  register_menu();
  register_sizing();
  register_panel_types();
  register_fit_to_window();
}

}  // namespace sv::app
