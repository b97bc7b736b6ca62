/*
 * Runs every registration step of the engine and then of the app, in one fixed sequence, so that a
 * caller needs a single call. Some steps are reached twice: the colours step also calls the
 * workspace step, which therefore has to tolerate repeated calls.
 */
#include "app/setup/register_all.h"

#include "app/animation/register.h"
#include "app/awnings/register.h"
#include "app/bundles/register.h"
#include "app/canopies/register.h"
#include "app/capture/register.h"
#include "app/catalogue/register.h"
#include "app/colours/register.h"
#include "app/shade/register.h"
#include "app/shutters/register.h"
#include "app/widgets/register.h"
#include "app/workspace/register.h"
#include "engine/anim/animator.h"
#include "engine/ar/session.h"
#include "engine/core/registry.h"
#include "engine/platform/platform.h"
#include "engine/render/register.h"
#include "engine/ui/ui.h"

namespace sv {

void register_all_types() {
  register_core_types();
  register_render_types();
  register_anim_types();
  register_ui_types();
  register_platform_types();
  register_ar_types();
  app::register_catalogue_types();
  // Bundles may come before the product types below, since the model component list passes on both
  // earlier and later names.
  app::register_bundles_types();
  app::register_workspace_types();
  app::register_capture_types();
  app::register_widgets_types();
  app::register_animation_types();
  app::register_awnings_types();
  app::register_colours_types();
  app::register_shutters_types();
  app::register_shade_types();
  app::register_canopies_types();
}

}  // namespace sv
