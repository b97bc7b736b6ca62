/*
 * Turns a boolean into one of two animator triggers.
 */
#include "app/workspace/Menu.h"

#include "engine/anim/animator.h"
#include "engine/core/registry.h"
#include "engine/core/require.h"

namespace sv::app {

void Menu::Toggle(bool toggle) {
  // These names must match the triggers defined in the animator.
  sv::require(animator, "Menu.animator").set_trigger(toggle ? "menuon" : "menuoff");
}

void Menu::reflect(sv::TypeBuilder<Menu>& t) {
  t.field("animator", &Menu::animator).handler("Toggle", &Menu::Toggle);
}

}  // namespace sv::app
