#include "app/workspace/Menu.h"

#include "engine/anim/animator.h"

namespace sv::app {

void Menu::Toggle(bool toggle) {
  if (animator) animator->set_trigger(toggle ? "menuon" : "menuoff");
}

}  // namespace sv::app
