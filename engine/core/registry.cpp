/*
 * Holds the table of component types and the code that moves references and event bindings between
 * objects and JSON. Types are found by name when reading files and by type_index when starting
 * from a live component. The read context collects errors with their location instead of stopping,
 * so callers have to look at the error list afterwards. EventList uses the same table to check
 * handler names on reading and to find the function to call when an event fires.
 */
#include "engine/core/registry.h"

#include "engine/core/field_json.h"

#include "engine/core/event_list.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/require.h"

namespace sv {

const FieldInfo* TypeInfo::field(std::string_view n) const {
  for (auto& f : fields)
    if (f.name == n) return &f;
  return nullptr;
}

const HandlerInfo* TypeInfo::handler(std::string_view n) const {
  for (auto& h : handlers)
    if (h.name == n) return &h;
  return nullptr;
}

// Gives null for a type without a factory. Run-time state keeps the new component's defaults,
// because its copy function does nothing; enabled is not a registered field here and is copied
// separately.
std::unique_ptr<Component> TypeInfo::clone(const Component& src) const {
  if (!factory) return nullptr;
  auto c = factory();
  for (auto& f : fields) f.copy(src, *c);
  c->set_enabled(src.enabled());
  return c;
}

// Built on first use, so types can register during static initialisation whatever the order of the
// source files.
Registry& Registry::instance() {
  static Registry r;
  return r;
}

TypeInfo& Registry::add(TypeInfo info) {
  auto owned = std::make_unique<TypeInfo>(std::move(info));
  TypeInfo& ref = *owned;
  // When a name is registered again, its old type entry has to go before the assignment below
  // frees the old TypeInfo, or by_type_ could keep a dangling pointer. Pointers to the replaced
  // entry held elsewhere become invalid.
  if (auto it = by_name_.find(ref.name); it != by_name_.end()) by_type_.erase(it->second->type);
  by_type_[ref.type] = &ref;
  by_name_[ref.name] = std::move(owned);
  return ref;
}

const TypeInfo* Registry::find(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second.get();
}

const TypeInfo* Registry::find(std::type_index type) const {
  auto it = by_type_.find(type);
  return it == by_type_.end() ? nullptr : it->second;
}

// Comes out sorted by name, because by_name_ is an ordered map.
std::vector<const TypeInfo*> Registry::all() const {
  std::vector<const TypeInfo*> out;
  for (auto& [name, info] : by_name_) out.push_back(info.get());
  return out;
}

void register_core_types() {
  register_type<BoxCollider>("BoxCollider")
      .field("isTrigger", &BoxCollider::is_trigger, "a trigger reports overlaps and stops nothing")
      .field("center", &BoxCollider::center, "the box's middle in the node's space (the app's axes)")
      .field("size", &BoxCollider::size, "the box's size; a product's box is what taps and placement hit");
}

// ---- contexts ------------------------------------------------------------------------

void ReadContext::error(const std::string& message) {
  std::string w = where();
  errors_.push_back(w.empty() ? message : w + ": " + message);
}

// Joins the pushed parts with dots, except before a part starting with "[": "Panel.Slider",
// "value" and "[2]" give "Panel.Slider.value[2]".
std::string ReadContext::where() const {
  std::string s;
  for (auto& p : where_) {
    if (!s.empty() && (p.empty() || p[0] != '[')) s += '.';
    s += p;
  }
  return s;
}

// A "component" name in the reference takes precedence over finder, which otherwise picks by the
// field's type. A missing node returns null quietly, as resolve_node is expected to have reported
// it.
Component* ReadContext::resolve_component(const Json& ref, Component* (*finder)(Node&)) {
  Node* n = resolve_node(ref);
  if (!n) return nullptr;
  if (ref.is_object()) {
    if (auto it = ref.find("component"); it != ref.end() && it->is_string()) {
      const TypeInfo* t = Registry::instance().find(it->get<std::string>());
      if (!t) {
        error("unknown component type " + it->get<std::string>());
        return nullptr;
      }
      Component* c = t->find_on(*n);
      if (!c) error("no " + t->name + " on " + n->path());
      return c;
    }
  }
  Component* c = finder(*n);
  if (!c) error("no component of the field's type on " + n->path());
  return c;
}

Json WriteContext::component_ref(const Component* c) {
  if (!c) return nullptr;
  Json j = node_ref(&c->node());
  // A context may write a node as something other than an object; it is wrapped so that the
  // component key can be added.
  if (!j.is_object()) j = Json{{"node", j}};
  const TypeInfo* t = c->type_info();
  j["component"] = t ? t->name : "?";
  return j;
}

// ---- EventList -----------------------------------------------------------------------

Json value_to_json(const Value& v, WriteContext& ctx) {
  return std::visit(
      [&](auto&& x) -> Json {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, std::monostate>) return nullptr;
        else if constexpr (std::is_same_v<X, Ref<Object>>) {
          // A null reference, or an object that is neither a node nor a component, is written as
          // null.
          if (auto* n = dynamic_cast<Node*>(x.get())) return ctx.node_ref(n);
          if (auto* c = dynamic_cast<Component*>(x.get())) return ctx.component_ref(c);
          return nullptr;
        } else return x;
      },
      v);
}

Value value_from_json(const Json& j, ReadContext& ctx) {
  if (j.is_boolean()) return j.get<bool>();
  // Integers must be tested first, since is_number accepts them too: 3 becomes an int and 3.0 a
  // float. Null, lists and objects without "node" end as an empty value.
  if (j.is_number_integer()) return j.get<int>();
  if (j.is_number()) return j.get<float>();
  if (j.is_string()) return j.get<std::string>();
  if (j.is_object() && j.contains("node")) {
    if (j.contains("component")) {
      Component* c = ctx.resolve_component(j, [](Node& n) -> Component* { return n.get_component<Component>(); });
      return Ref<Object>(c);
    }
    return Ref<Object>(ctx.resolve_node(j));
  }
  return {};
}

void EventList::invoke(const Value& widget_value) const {
  // Copy: a handler may change the bindings (or destroy this widget) while we run.
  auto bindings_copy = bindings;
  auto listeners_copy = listeners_;
  for (auto& b : bindings_copy) {
    // Looked up afresh for each binding, as an earlier handler may have destroyed this target.
    Component* t = b.target.get();
    if (!t) continue;
    const TypeInfo* info = t->type_info();
    const HandlerInfo* h = info ? info->handler(b.handler) : nullptr;
    if (!h) {
      log_warning("EventList: no handler " + b.handler + " on " + (info ? info->name : "component") + " of " +
                  t->node().path());
      continue;
    }
    // An authored argument wins over the widget's value: with an argument of 5, the handler gets 5
    // even if the widget reports 0.3.
    dispatch(t, [&] { h->call(*t, has_value(b.argument) ? b.argument : widget_value); });
  }
  // The pair by name, not a structured binding: clang 14 cannot capture bindings in a lambda.
  for (auto& listener : listeners_copy) {
    auto& fn = listener.second;
    dispatch(nullptr, [&] { fn(widget_value); });
  }
}

// Only bindings are saved; listeners are functions and have no JSON form. An empty argument is
// left out, so after reading the handler again receives the widget's value.
void FieldCodec<EventList>::write(const EventList& v, Json& out, WriteContext& ctx) {
  Json a = Json::array();
  for (auto& b : v.bindings) {
    Json e{{"target", ctx.component_ref(b.target.get())}, {"handler", b.handler}};
    if (has_value(b.argument)) e["argument"] = value_to_json(b.argument, ctx);
    a.push_back(std::move(e));
  }
  out = std::move(a);
}

void FieldCodec<EventList>::read(EventList& v, const Json& j, ReadContext& ctx) {
  if (!j.is_array()) {
    ctx.error("expected a list of bindings");
    return;
  }
  // The list replaces the existing bindings, whereas input that is not a list leaves them as they
  // were.
  v.bindings.clear();
  for (auto& e : j) {
    if (!e.is_object() || !e.contains("target") || !e.contains("handler") || !e["handler"].is_string()) {
      ctx.error("a binding needs a target and a handler");
      continue;
    }
    EventBinding b;
    b.target = ctx.resolve_component(e["target"], [](Node& n) -> Component* { return n.get_component<Component>(); });
    b.handler = e["handler"].get<std::string>();
    if (auto it = e.find("argument"); it != e.end()) b.argument = value_from_json(*it, ctx);
    // The handler is checked only on a target that was found, so a failed lookup is not reported
    // twice.
    if (b.target) {
      const TypeInfo* info = b.target->type_info();
      if (!info || !info->handler(b.handler)) ctx.error("no handler " + b.handler + " on the target");
    }
    v.bindings.push_back(std::move(b));
  }
}

// Redirects targets and object arguments through r, as needed after a copy whose references still
// point at the source's objects. Null references are skipped, and a target mapped to something
// that is not a component becomes null.
void FieldCodec<EventList>::remap(EventList& v, const Remapper& r) {
  for (auto& b : v.bindings) {
    if (b.target) b.target = dynamic_cast<Component*>(r(b.target.get()));
    if (auto* ref = std::get_if<Ref<Object>>(&b.argument); ref && *ref) *ref = r(ref->get());
  }
}

}  // namespace sv
