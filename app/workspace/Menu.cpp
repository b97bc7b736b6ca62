#include "app/workspace/Menu.h"

#include "engine/anim/animator.h"

void Menu::Toggle(bool toggle) {
  if (animator) animator->set_trigger(toggle ? "menuon" : "menuoff");
}
