// The type registry: one table per component type (name, factory, authored fields,
// handlers) that serves screen files, components carried in model bundles, widget
// bindings, instantiate's field copy and the JSON dump.
//
// Registration, once per type, beside its implementation: the class declares
//
//   static void reflect(sv::TypeBuilder<Slider>& t) {
//     t.field("minValue", &Slider::min_value, "the value at the left end")  // authored: files, instantiate
//         .state("dragging", &Slider::dragging)         // run-time: dump only
//         .handler("SetValue", &Slider::set_value);
//   }
//
// and the module's register function calls sv::register_component<Slider>("Slider").
//
// Plain records used as field values (lists of records, nested data) describe themselves
// with a static `reflect` function:  static void reflect(sv::Fields<SizeData>& f) {
//   f.field("shape", &SizeData::shape); ... }
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/core/field.h"
#include "engine/core/fwd.h"

namespace sv {

struct FieldInfo {
  std::string name;
  // For the model authors: what the field holds (field_kind) and what it does.
  std::string kind;
  std::string description;
  // Authored fields are read from screen and bundle files and copied by instantiate;
  // run-time state (registered with .state) is only written, for the dump.
  bool authored = true;
  std::function<void(const Component&, Json&, WriteContext&)> write;
  std::function<void(Component&, const Json&, ReadContext&)> read;
  std::function<void(const Component&, Component&)> copy;
  std::function<void(Component&, const Remapper&)> remap;
};

struct HandlerInfo {
  std::string name;
  int arity = 0;  // 0 or 1
  std::function<void(Component&, const Value&)> call;
};

struct TypeInfo {
  std::string name;
  std::type_index type{typeid(void)};
  std::function<std::unique_ptr<Component>()> factory;
  std::function<Component*(Node&)> find_on;  // first component of this type (or derived)
  std::vector<FieldInfo> fields;
  std::vector<HandlerInfo> handlers;

  const FieldInfo* field(std::string_view n) const;
  const HandlerInfo* handler(std::string_view n) const;
  // A new component of this type with every field copied from src (references unmapped).
  std::unique_ptr<Component> clone(const Component& src) const;
};

class Registry {
 public:
  static Registry& instance();
  TypeInfo& add(TypeInfo info);
  const TypeInfo* find(std::string_view name) const;
  const TypeInfo* find(std::type_index type) const;
  template <class C>
  const TypeInfo* find() const { return find(std::type_index(typeid(C))); }
  std::vector<const TypeInfo*> all() const;

 private:
  std::map<std::string, std::unique_ptr<TypeInfo>, std::less<>> by_name_;
  // Hashed: every instantiate and dump looks a component's type up, and ordering type_index
  // compares mangled names.
  std::unordered_map<std::type_index, TypeInfo*> by_type_;
};

namespace detail {
template <class Arg>
decltype(auto) value_to_arg(const Value& v) {
  using A = std::remove_cvref_t<Arg>;
  if constexpr (std::is_same_v<A, float> || std::is_same_v<A, double>) return static_cast<A>(value_as_float(v));
  else if constexpr (std::is_same_v<A, bool>) return value_as_bool(v);
  else if constexpr (std::is_integral_v<A> || std::is_enum_v<A>) return static_cast<A>(value_as_int(v));
  else if constexpr (std::is_same_v<A, std::string>) return value_as_string(v);
  else if constexpr (std::is_pointer_v<A>) {
    using P = std::remove_pointer_t<A>;
    const Ref<Object>* r = std::get_if<Ref<Object>>(&v);
    return r && r->get() ? dynamic_cast<P*>(r->get()) : static_cast<P*>(nullptr);
  } else {
    static_assert(sizeof(A) == 0, "unsupported handler argument type");
  }
}
}  // namespace detail

template <class C>
class TypeBuilder {
 public:
  explicit TypeBuilder(TypeInfo& info) : info_(info) {}

  // `description` says what the field does, for the model authors (`shadeview fields`).
  template <class Owner, class M>
  TypeBuilder& field(std::string name, M Owner::*member, std::string description = {}) {
    static_assert(std::is_base_of_v<Owner, C>);
    FieldInfo f;
    f.name = name;
    f.kind = field_kind<M>();
    f.description = std::move(description);
    f.write = [member](const Component& c, Json& out, WriteContext& ctx) {
      FieldCodec<M>::write(static_cast<const C&>(c).*member, out, ctx);
    };
    f.read = [member, name](Component& c, const Json& j, ReadContext& ctx) {
      ctx.push(name);
      FieldCodec<M>::read(static_cast<C&>(c).*member, j, ctx);
      ctx.pop();
    };
    f.copy = [member](const Component& src, Component& dst) {
      static_cast<C&>(dst).*member = static_cast<const C&>(src).*member;
    };
    f.remap = [member](Component& c, const Remapper& r) { FieldCodec<M>::remap(static_cast<C&>(c).*member, r); };
    replace_or_add(std::move(f));
    return *this;
  }

  // Run-time state: shown in the dump, never read from a file nor copied by instantiate
  // (a clone starts with the member's default).
  template <class Owner, class M>
  TypeBuilder& state(std::string name, M Owner::*member) {
    static_assert(std::is_base_of_v<Owner, C>);
    FieldInfo f;
    f.name = std::move(name);
    f.authored = false;
    f.write = [member](const Component& c, Json& out, WriteContext& ctx) {
      FieldCodec<M>::write(static_cast<const C&>(c).*member, out, ctx);
    };
    f.read = [n = f.name](Component&, const Json&, ReadContext& ctx) {
      ctx.error("\"" + n + "\" is run-time state, not read from files");
    };
    f.copy = [](const Component&, Component&) {};
    f.remap = [](Component&, const Remapper&) {};
    replace_or_add(std::move(f));
    return *this;
  }

  template <class Owner>
  TypeBuilder& handler(std::string name, void (Owner::*method)()) {
    add_handler({std::move(name), 0, [method](Component& c, const Value&) { (static_cast<C&>(c).*method)(); }});
    return *this;
  }
  template <class Owner, class Arg>
  TypeBuilder& handler(std::string name, void (Owner::*method)(Arg)) {
    add_handler({std::move(name), 1, [method](Component& c, const Value& v) {
                   (static_cast<C&>(c).*method)(detail::value_to_arg<Arg>(v));
                 }});
    return *this;
  }
  // Takes the fields and handlers of a base type: its registration when it has one, else
  // its own static reflect (so an unregistered abstract base still describes itself).
  template <class Base>
  TypeBuilder& base() {
    static_assert(std::is_base_of_v<Base, C>);
    const TypeInfo* b = Registry::instance().find<Base>();
    TypeInfo local;
    if (!b) {
      if constexpr (requires(TypeBuilder<Base>& t) { Base::reflect(t); }) {
        TypeBuilder<Base> tb(local);
        Base::reflect(tb);
        b = &local;
      }
    }
    if (b) {
      for (auto& f : b->fields) replace_or_add(f);
      for (auto& h : b->handlers) add_handler(h);
    }
    return *this;
  }

 private:
  void replace_or_add(FieldInfo f) {
    for (auto& e : info_.fields)
      if (e.name == f.name) {
        e = std::move(f);
        return;
      }
    info_.fields.push_back(std::move(f));
  }
  // A derived type's handler of the same name replaces the base's.
  void add_handler(HandlerInfo h) {
    for (auto& e : info_.handlers)
      if (e.name == h.name) {
        e = std::move(h);
        return;
      }
    info_.handlers.push_back(std::move(h));
  }
  TypeInfo& info_;
};

// Registers (or re-registers, replacing) a component type. Types without a default
// constructor cannot be registered.
template <class C>
TypeBuilder<C> register_type(std::string name) {
  TypeInfo info;
  info.name = std::move(name);
  info.type = std::type_index(typeid(C));
  if constexpr (!std::is_abstract_v<C>) info.factory = [] { return std::unique_ptr<Component>(new C()); };
  info.find_on = [](Node& n) -> Component* { return n.get_component<C>(); };
  return TypeBuilder<C>(Registry::instance().add(std::move(info)));
}

// Registers a component type that describes itself beside its implementation:
//   static void reflect(sv::TypeBuilder<Zsaluzia>& t);   // t.field(...).state(...).handler(...)
//   sv::register_component<Zsaluzia>("Zsaluzia");
template <class C>
TypeBuilder<C> register_component(std::string name) {
  TypeBuilder<C> t = register_type<C>(std::move(name));
  C::reflect(t);
  return t;
}

// Each engine module has an idempotent register_<module>_types(); core's own types:
void register_core_types();

}  // namespace sv
