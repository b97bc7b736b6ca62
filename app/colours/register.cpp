/*
 * Registers the colour and texture components under the names the registry knows them by, once per
 * run however often it is called.
 */
#include "app/colours/register.h"

#include "app/colours/ColorSetter.h"
#include "app/colours/RALSelector.h"
#include "app/colours/RalGroup.h"
#include "app/colours/TextureGroup.h"
#include "app/workspace/register.h"
#include "app/common/model_component.h"
#include "engine/core/registry.h"

namespace sv::app {

void register_colours_types() {
  static bool done = false;
  if (done) return;
  // Set before the work starts, so a nested call during registration returns at once.
  done = true;
  register_workspace_types();
  sv::register_component<RalGroup>("RalGroup");
  sv::register_component<RALSelector>("RALSelector");
  // The two setters go through register_model_component, which also notes them as types a product
  // model bundle may carry; the pickers are app-only.
  register_model_component<ColorSetter>("ColorSetter");
  register_model_component<TextureSetter>("TextureSetter");
  sv::register_component<TextureGroup>("TextureGroup");
  sv::register_component<textiltextureGroup>("textiltextureGroup");
  sv::register_component<InnerTextureGroup>("InnerTextureGroup");
}

}  // namespace sv::app
