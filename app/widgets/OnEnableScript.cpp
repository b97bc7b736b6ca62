/*
 * Gives both event lists their registry names, under which bindings are authored; the header's
 * inline overrides invoke them.
 */
#include "app/widgets/OnEnableScript.h"

#include "engine/core/registry.h"

namespace sv::app {

void OnEnableScript::reflect(sv::TypeBuilder<OnEnableScript>& t) {
  t.field("onEnable", &OnEnableScript::onEnable);
}

void OnDisableScript::reflect(sv::TypeBuilder<OnDisableScript>& t) {
  t.field("onDisable", &OnDisableScript::onDisable);
}

}  // namespace sv::app
