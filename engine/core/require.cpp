/*
 * Turns a missing reference into one log line and a thrown NullReference. A CallbackScope records
 * which component is being called, and null_reference reads it to name the culprit. The throw
 * happens on each call, while the log line appears once per component instance and field.
 */
#include "engine/core/require.h"

#include <set>
#include <utility>

#include "engine/core/component.h"
#include "engine/core/field.h"
#include "engine/core/log.h"

namespace sv {
namespace {
const Component* g_current = nullptr;
// (component instance, field) pairs already reported; 0 = outside any component.
std::set<std::pair<std::uint64_t, std::string>, std::less<>>& reported() {
  static std::set<std::pair<std::uint64_t, std::string>, std::less<>> s;
  return s;
}
}  // namespace

// Scopes nest: the constructor saves the outer component and the destructor restores it, even when
// an exception unwinds the callback.
CallbackScope::CallbackScope(const Component* c) : previous_(g_current) { g_current = c; }
CallbackScope::~CallbackScope() { g_current = previous_; }
const Component* CallbackScope::current() { return g_current; }

void null_reference(std::string_view field) {
  const Component* c = g_current;
  std::uint64_t id = c ? c->instance_id() : 0;
  // emplace reports true just for a new pair, so a field missing on every frame logs once.
  if (reported().emplace(id, std::string(field)).second) {
    std::string line = "NullReferenceException: " + std::string(field) + " is not set";
    if (c && c->has_node()) line += " (on " + c->node().path() + ")";
    log_error(line);
  }
  throw NullReference(std::string(field));
}

Node& require(const TemplateRef& ref, std::string_view field) {
  if (Node* n = ref.get()) return *n;
  null_reference(field);
}

void reset_null_reference_log() { reported().clear(); }

}  // namespace sv
