// How a field value is written to JSON, read back, and remapped after a clone.
// FieldCodec<T> is specialised for every field kind; modules add their own kinds
// (meshes and materials in render, curves in anim, widget bindings in ui).
//
// A codec is   static void write(const T&, Json& out, WriteContext&);
//              static void read(T&, const Json&, ReadContext&);
//              static void remap(T&, const Remapper&);
//
// Only the forward declaration of the document type is seen here: the templates below go
// through the small accessors in namespace field_json (field.cpp), so a component's
// translation unit never parses nlohmann/json. A codec written out of line includes
// engine/core/field_json.h, which brings the document in.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/component.h"
#include "engine/core/fwd.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/value.h"

namespace sv {

using Json = nlohmann::json;

// Turns a reference written in a file into the object it names. Screen files name nodes by
// path; bundles by index. Unresolvable references stay null and are reported.
class ReadContext {
 public:
  virtual ~ReadContext() = default;
  virtual Node* resolve_node(const Json& ref) = 0;
  virtual Node* resolve_template(const Json& ref) = 0;
  virtual std::shared_ptr<Resource> resolve_resource(std::string_view kind, const Json& ref) = 0;
  // {"node": ..., "component": "TypeName", "index": n}; `finder` picks by the field's type.
  Component* resolve_component(const Json& ref, Component* (*finder)(Node&));

  void error(const std::string& message);
  const std::vector<std::string>& errors() const { return errors_; }
  void push(const std::string& name) { where_.push_back(name); }
  void pop() { where_.pop_back(); }
  std::string where() const;

 private:
  std::vector<std::string> errors_;
  std::vector<std::string> where_;
};

class WriteContext {
 public:
  virtual ~WriteContext() = default;
  virtual Json node_ref(const Node* node) = 0;
  virtual Json template_ref(const Node* node) = 0;
  virtual Json resource_ref(std::string_view kind, const Resource* resource) = 0;
  Json component_ref(const Component* c);
};

// After a clone: maps an original object to its clone (objects outside the clone map to
// themselves), and a resource to the one the new instance uses (its own copy of a
// material, made once per instance; shared resources map to themselves).
class Remapper {
 public:
  virtual ~Remapper() = default;
  virtual Object* object(Object* o) const = 0;
  virtual std::shared_ptr<Resource> resource(const std::shared_ptr<Resource>& r) const = 0;
  Object* operator()(Object* o) const { return object(o); }
};

// The document operations the codec templates need, out of line.
namespace field_json {
bool is_null(const Json& j);
bool is_array(const Json& j);
bool is_object(const Json& j);
std::size_t size(const Json& j);
const Json& element(const Json& j, std::size_t i);
const Json* find(const Json& j, std::string_view key);  // null when absent or not an object
std::string dump(const Json& j);
void set_null(Json& out);
void set_bool(Json& out, bool v);
void set_signed(Json& out, std::int64_t v);
void set_unsigned(Json& out, std::uint64_t v);
void set_double(Json& out, double v);
void set_string(Json& out, std::string_view v);
void make_array(Json& out);
Json& append(Json& array);  // a new null element of an array made with make_array
void make_object(Json& out);
Json& member(Json& object, std::string_view key);  // made with make_object
// Each reports through ctx and returns false when the value has the wrong kind.
bool read_bool(bool& out, const Json& j, ReadContext& ctx);         // a boolean, or a number != 0
bool read_integer(long long& out, const Json& j, ReadContext& ctx);  // whole numbers only
bool read_number(double& out, const Json& j, ReadContext& ctx);      // a number, or a boolean
void read_floats(float* out, int n, const Json& j, ReadContext& ctx);
void write_floats(Json& out, const float* v, int n);
void write_component_ref(Json& out, const Component* c, WriteContext& ctx);
void write_resource_ref(Json& out, std::string_view kind, const Resource* r, WriteContext& ctx);
std::shared_ptr<Resource> read_resource_ref(std::string_view kind, const Json& j, ReadContext& ctx);
bool get_integer(const Json& j, long long& out);  // false unless a whole number
const std::string* get_string(const Json& j);     // null unless a string
}  // namespace field_json

template <class T, class Enable = void>
struct FieldCodec;

// ---- scalars ---------------------------------------------------------------------------

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_arithmetic_v<T> || std::is_enum_v<T>>> {
  static void write(const T& v, Json& out, WriteContext&) {
    if constexpr (std::is_same_v<T, bool>) field_json::set_bool(out, v);
    else if constexpr (std::is_enum_v<T>) field_json::set_signed(out, static_cast<long long>(v));
    else if constexpr (std::is_floating_point_v<T>) field_json::set_double(out, static_cast<double>(v));
    else if constexpr (std::is_signed_v<T>) field_json::set_signed(out, v);
    else field_json::set_unsigned(out, v);
  }
  static void read(T& v, const Json& j, ReadContext& ctx) {
    if constexpr (std::is_same_v<T, bool>) {
      field_json::read_bool(v, j, ctx);
    } else if constexpr (std::is_enum_v<T>) {
      long long i = 0;
      if (field_json::read_integer(i, j, ctx)) v = static_cast<T>(i);
    } else {
      double d = 0;
      if (field_json::read_number(d, j, ctx)) v = static_cast<T>(d);
    }
  }
  static void remap(T&, const Remapper&) {}
};

template <>
struct FieldCodec<std::string> {
  static void write(const std::string& v, Json& out, WriteContext&);
  static void read(std::string& v, const Json& j, ReadContext& ctx);
  static void remap(std::string&, const Remapper&) {}
};

#define SV_VECTOR_CODEC(Type, N)                                                         \
  template <>                                                                            \
  struct FieldCodec<Type> {                                                              \
    static void write(const Type& v, Json& out, WriteContext&) {                         \
      field_json::write_floats(out, reinterpret_cast<const float*>(&v), N);              \
    }                                                                                    \
    static void read(Type& v, const Json& j, ReadContext& ctx) {                         \
      field_json::read_floats(reinterpret_cast<float*>(&v), N, j, ctx);                  \
    }                                                                                    \
    static void remap(Type&, const Remapper&) {}                                         \
  };
SV_VECTOR_CODEC(Vec2, 2)
SV_VECTOR_CODEC(Vec3, 3)
SV_VECTOR_CODEC(Vec4, 4)
SV_VECTOR_CODEC(Color, 4)
#undef SV_VECTOR_CODEC

// Quaternions are written as Euler degrees (what people author), read from either form.
template <>
struct FieldCodec<Quat> {
  static void write(const Quat& q, Json& out, WriteContext&);
  static void read(Quat& q, const Json& j, ReadContext& ctx);
  static void remap(Quat&, const Remapper&) {}
};

// ---- lists -----------------------------------------------------------------------------

template <class T>
struct FieldCodec<std::vector<T>> {
  static void write(const std::vector<T>& v, Json& out, WriteContext& ctx) {
    field_json::make_array(out);
    for (const auto& e : v) FieldCodec<T>::write(e, field_json::append(out), ctx);
  }
  static void read(std::vector<T>& v, const Json& j, ReadContext& ctx) {
    if (!field_json::is_array(j)) {
      ctx.error("expected a list");
      return;
    }
    const std::size_t n = field_json::size(j);
    v.clear();
    v.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      std::string at = std::to_string(i);  // not "[" + ...: GCC 12 -O2 warns falsely (-Wrestrict)
      ctx.push('[' + at + ']');
      FieldCodec<T>::read(v[i], field_json::element(j, i), ctx);
      ctx.pop();
    }
  }
  static void remap(std::vector<T>& v, const Remapper& r) {
    for (auto& e : v) FieldCodec<T>::remap(e, r);
  }
};

// ---- references ------------------------------------------------------------------------

template <>
struct FieldCodec<Ref<Node>> {
  static void write(const Ref<Node>& v, Json& out, WriteContext& ctx);
  static void read(Ref<Node>& v, const Json& j, ReadContext& ctx);
  static void remap(Ref<Node>& v, const Remapper& r) {
    if (v) v = static_cast<Node*>(r(v.get()));
  }
};

template <class T>
struct FieldCodec<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>> {
  static void write(const Ref<T>& v, Json& out, WriteContext& ctx) {
    field_json::write_component_ref(out, v.get(), ctx);
  }
  static void read(Ref<T>& v, const Json& j, ReadContext& ctx) {
    if (field_json::is_null(j)) {
      v = nullptr;
      return;
    }
    Component* c = ctx.resolve_component(j, [](Node& n) -> Component* { return n.get_component<T>(); });
    v = dynamic_cast<T*>(c);
    if (c && !v) ctx.error("component of the wrong type");
  }
  static void remap(Ref<T>& v, const Remapper& r) {
    if (v) v = dynamic_cast<T*>(r(v.get()));
  }
};

// A template (a node kept outside the scene, cloned with instantiate).
struct TemplateRef {
  Ref<Node> node;
  Node* get() const { return node.get(); }
  explicit operator bool() const { return bool(node); }
};

template <>
struct FieldCodec<TemplateRef> {
  static void write(const TemplateRef& v, Json& out, WriteContext& ctx);
  static void read(TemplateRef& v, const Json& j, ReadContext& ctx);
  static void remap(TemplateRef&, const Remapper&) {}  // templates live outside clones
};

// Resources name their kind: template <> struct ResourceKind<Mesh> { static constexpr
// const char* name = "mesh"; };
template <class T>
struct ResourceKind;

template <class T>
struct FieldCodec<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<Resource, T>>> {
  static void write(const std::shared_ptr<T>& v, Json& out, WriteContext& ctx) {
    field_json::write_resource_ref(out, ResourceKind<T>::name, v.get(), ctx);
  }
  static void read(std::shared_ptr<T>& v, const Json& j, ReadContext& ctx) {
    if (field_json::is_null(j)) {
      v.reset();
      return;
    }
    v = std::dynamic_pointer_cast<T>(field_json::read_resource_ref(ResourceKind<T>::name, j, ctx));
    if (!v) ctx.error(std::string("unresolved ") + ResourceKind<T>::name + " reference " + field_json::dump(j));
  }
  static void remap(std::shared_ptr<T>& v, const Remapper& r) {
    if (!v) return;
    if (auto m = std::dynamic_pointer_cast<T>(r.resource(v))) v = std::move(m);
  }
};

// ---- records ---------------------------------------------------------------------------

template <class R>
class Fields {
 public:
  struct Entry {
    std::string name;
    std::function<void(const R&, Json&, WriteContext&)> write;
    std::function<void(R&, const Json&, ReadContext&)> read;
    std::function<void(R&, const Remapper&)> remap;
  };
  template <class Owner, class M>
  Fields& field(std::string name, M Owner::*member) {
    entries.push_back({name,
                       [member](const R& r, Json& out, WriteContext& ctx) { FieldCodec<M>::write(r.*member, out, ctx); },
                       [member, name](R& r, const Json& j, ReadContext& ctx) {
                         ctx.push(name);
                         FieldCodec<M>::read(r.*member, j, ctx);
                         ctx.pop();
                       },
                       [member](R& r, const Remapper& m) { FieldCodec<M>::remap(r.*member, m); }});
    return *this;
  }
  std::vector<Entry> entries;
  static const Fields& table() {
    static const Fields t = [] {
      Fields f;
      R::reflect(f);
      return f;
    }();
    return t;
  }
};

template <class R>
concept Reflected = requires(Fields<R>& f) { R::reflect(f); };

template <Reflected R>
struct FieldCodec<R> {
  static void write(const R& v, Json& out, WriteContext& ctx) {
    field_json::make_object(out);
    for (auto& e : Fields<R>::table().entries) e.write(v, field_json::member(out, e.name), ctx);
  }
  static void read(R& v, const Json& j, ReadContext& ctx) {
    if (!field_json::is_object(j)) {
      ctx.error("expected an object");
      return;
    }
    for (auto& e : Fields<R>::table().entries)
      if (const Json* m = field_json::find(j, e.name)) e.read(v, *m, ctx);
  }
  static void remap(R& v, const Remapper& r) {
    for (auto& e : Fields<R>::table().entries) e.remap(v, r);
  }
};

// ---- kinds -----------------------------------------------------------------------------

// What a field holds, in the words of the model authors' guide ("number", "list of node",
// "record {rnd, blendIndex, min, max}"): printed by `shadeview fields` and the guide's table.
namespace detail {
template <class M>
struct kind_of_list : std::false_type {};
template <class T>
struct kind_of_list<std::vector<T>> : std::true_type {
  using element = T;
};
template <class M>
struct kind_of_ref : std::false_type {};
template <class T>
struct kind_of_ref<Ref<T>> : std::true_type {};
template <class M>
struct kind_of_resource : std::false_type {};
template <class T>
struct kind_of_resource<std::shared_ptr<T>> : std::true_type {
  using element = T;
};
}  // namespace detail

template <class M>
std::string field_kind() {
  if constexpr (std::is_same_v<M, bool>) return "true/false";
  else if constexpr (std::is_enum_v<M>) return "whole number (a choice)";
  else if constexpr (std::is_integral_v<M>) return "whole number";
  else if constexpr (std::is_floating_point_v<M>) return "number";
  else if constexpr (std::is_same_v<M, std::string>) return "text";
  else if constexpr (std::is_same_v<M, Color>) return "colour [r, g, b, a]";
  else if constexpr (std::is_same_v<M, Vec2>) return "vector [x, y]";
  else if constexpr (std::is_same_v<M, Vec3>) return "vector [x, y, z]";
  else if constexpr (std::is_same_v<M, Vec4>) return "vector [x, y, z, w]";
  else if constexpr (std::is_same_v<M, Quat>) return "rotation (Euler degrees)";
  else if constexpr (std::is_same_v<M, Ref<Node>>) return "node";
  else if constexpr (std::is_same_v<M, TemplateRef>) return "template";
  else if constexpr (detail::kind_of_resource<M>::value)
    return ResourceKind<typename detail::kind_of_resource<M>::element>::name;
  else if constexpr (detail::kind_of_list<M>::value)
    return "list of " + field_kind<typename detail::kind_of_list<M>::element>();
  else if constexpr (Reflected<M>) {
    std::string names;
    for (auto& e : Fields<M>::table().entries) names += (names.empty() ? "" : ", ") + e.name;
    return "record {" + names + "}";
  } else if constexpr (requires { FieldCodec<M>::kind; })
    return FieldCodec<M>::kind;  // a codec of another module names its own kind
  else if constexpr (detail::kind_of_ref<M>::value)
    return "component";
  else
    return "value";
}

}  // namespace sv
