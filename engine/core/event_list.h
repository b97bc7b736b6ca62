// EventList: the bindings a widget carries, authored in a screen file as
//   [{"target": {"node": "Panel/Controller", "component": "ARController"},
//     "handler": "SetMenu", "argument": 2}]
// A binding without an argument receives the widget's own value (a slider's position, a
// toggle's state); one with an argument always passes that. Code may add listeners too.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/core/field.h"

namespace sv {

struct EventBinding {
  Ref<Component> target;
  std::string handler;
  Value argument;  // monostate: pass the widget's value
};

class EventList {
 public:
  std::vector<EventBinding> bindings;

  void add_listener(const void* owner, std::function<void(const Value&)> fn) {
    listeners_.push_back({owner, std::move(fn)});
  }
  void remove_listeners(const void* owner) {
    std::erase_if(listeners_, [&](auto& l) { return l.first == owner; });
  }
  void remove_all_listeners() { listeners_.clear(); }
  // Calls every binding (dead targets skipped, unknown handlers logged), then listeners.
  void invoke(const Value& widget_value = {}) const;
  bool empty() const { return bindings.empty() && listeners_.empty(); }

  // The listeners are run-time state: a copy (instantiate) takes the authored bindings only.
  EventList() = default;
  EventList(const EventList& o) : bindings(o.bindings) {}
  EventList& operator=(const EventList& o) {
    bindings = o.bindings;
    return *this;
  }

 private:
  std::vector<std::pair<const void*, std::function<void(const Value&)>>> listeners_;
};

template <>
struct FieldCodec<EventList> {
  static void write(const EventList& v, Json& out, WriteContext& ctx);
  static void read(EventList& v, const Json& j, ReadContext& ctx);
  static void remap(EventList& v, const Remapper& r);
};

Json value_to_json(const Value& v, WriteContext& ctx);
Value value_from_json(const Json& j, ReadContext& ctx);

}  // namespace sv
