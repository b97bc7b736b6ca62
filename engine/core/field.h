// How a field value is written to JSON, read back, and remapped after a clone.
// FieldCodec<T> is specialised for every field kind; modules add their own kinds
// (meshes and materials in render, curves in anim, widget bindings in ui).
#pragma once
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/value.h"

namespace sv {

using Json = nlohmann::json;
struct TypeInfo;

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

template <class T, class Enable = void>
struct FieldCodec;

// ---- scalars ---------------------------------------------------------------------------

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_arithmetic_v<T> || std::is_enum_v<T>>> {
  static Json write(const T& v, WriteContext&) {
    if constexpr (std::is_enum_v<T>) return static_cast<long long>(v);
    else return v;
  }
  static void read(T& v, const Json& j, ReadContext& ctx) {
    if constexpr (std::is_same_v<T, bool>) {
      if (j.is_boolean()) v = j.get<bool>();
      else if (j.is_number()) v = j.get<double>() != 0;
      else ctx.error("expected a boolean");
    } else if constexpr (std::is_enum_v<T>) {
      if (j.is_number_integer()) v = static_cast<T>(j.get<long long>());
      else ctx.error("expected an integer");
    } else {
      if (j.is_number()) v = static_cast<T>(j.get<double>());
      else if (j.is_boolean()) v = static_cast<T>(j.get<bool>());
      else ctx.error("expected a number");
    }
  }
  static void remap(T&, const Remapper&) {}
};

template <>
struct FieldCodec<std::string> {
  static Json write(const std::string& v, WriteContext&) { return v; }
  static void read(std::string& v, const Json& j, ReadContext& ctx) {
    if (j.is_string()) v = j.get<std::string>();
    else ctx.error("expected a string");
  }
  static void remap(std::string&, const Remapper&) {}
};

namespace detail {
template <int N>
void read_floats(float* out, const Json& j, ReadContext& ctx) {
  if (!j.is_array() || j.size() != N) {
    ctx.error("expected an array of " + std::to_string(N) + " numbers");
    return;
  }
  for (int i = 0; i < N; ++i) {
    if (!j[i].is_number()) {
      ctx.error("expected numbers");
      return;
    }
    out[i] = j[i].get<float>();
  }
}
}  // namespace detail

#define SV_VECTOR_CODEC(Type, N)                                                         \
  template <>                                                                            \
  struct FieldCodec<Type> {                                                              \
    static Json write(const Type& v, WriteContext&) {                                    \
      Json a = Json::array();                                                            \
      for (int i = 0; i < N; ++i) a.push_back(reinterpret_cast<const float*>(&v)[i]);    \
      return a;                                                                          \
    }                                                                                    \
    static void read(Type& v, const Json& j, ReadContext& ctx) {                         \
      detail::read_floats<N>(reinterpret_cast<float*>(&v), j, ctx);                      \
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
  static Json write(const Quat& q, WriteContext&) {
    Vec3 e = euler_from_quat(q);
    return Json::array({e.x, e.y, e.z});
  }
  static void read(Quat& q, const Json& j, ReadContext& ctx) {
    if (j.is_array() && j.size() == 4) {
      float f[4] = {0, 0, 0, 1};  // stays the identity when the numbers are bad
      detail::read_floats<4>(f, j, ctx);
      q = glm::normalize(Quat(f[3], f[0], f[1], f[2]));
    } else {
      Vec3 e{0};
      detail::read_floats<3>(&e.x, j, ctx);
      q = quat_from_euler(e);
    }
  }
  static void remap(Quat&, const Remapper&) {}
};

// ---- lists -----------------------------------------------------------------------------

template <class T>
struct FieldCodec<std::vector<T>> {
  static Json write(const std::vector<T>& v, WriteContext& ctx) {
    Json a = Json::array();
    for (const auto& e : v) a.push_back(FieldCodec<T>::write(e, ctx));
    return a;
  }
  static void read(std::vector<T>& v, const Json& j, ReadContext& ctx) {
    if (!j.is_array()) {
      ctx.error("expected a list");
      return;
    }
    v.clear();
    v.resize(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
      std::string at = std::to_string(i);  // not "[" + ...: GCC 12 -O2 warns falsely (-Wrestrict)
      ctx.push('[' + at + ']');
      FieldCodec<T>::read(v[i], j[i], ctx);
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
  static Json write(const Ref<Node>& v, WriteContext& ctx) { return ctx.node_ref(v.get()); }
  static void read(Ref<Node>& v, const Json& j, ReadContext& ctx) {
    v = j.is_null() ? nullptr : ctx.resolve_node(j);
  }
  static void remap(Ref<Node>& v, const Remapper& r) {
    if (v) v = static_cast<Node*>(r(v.get()));
  }
};

template <class T>
struct FieldCodec<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>> {
  static Json write(const Ref<T>& v, WriteContext& ctx) { return ctx.component_ref(v.get()); }
  static void read(Ref<T>& v, const Json& j, ReadContext& ctx) {
    if (j.is_null()) {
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
  static Json write(const TemplateRef& v, WriteContext& ctx) { return ctx.template_ref(v.get()); }
  static void read(TemplateRef& v, const Json& j, ReadContext& ctx) {
    v.node = j.is_null() ? nullptr : ctx.resolve_template(j);
  }
  static void remap(TemplateRef&, const Remapper&) {}  // templates live outside clones
};

// Resources name their kind: template <> struct ResourceKind<Mesh> { static constexpr
// const char* name = "mesh"; };
template <class T>
struct ResourceKind;

template <class T>
struct FieldCodec<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<Resource, T>>> {
  static Json write(const std::shared_ptr<T>& v, WriteContext& ctx) {
    return ctx.resource_ref(ResourceKind<T>::name, v.get());
  }
  static void read(std::shared_ptr<T>& v, const Json& j, ReadContext& ctx) {
    if (j.is_null()) {
      v.reset();
      return;
    }
    auto r = ctx.resolve_resource(ResourceKind<T>::name, j);
    v = std::dynamic_pointer_cast<T>(r);
    if (!v) ctx.error(std::string("unresolved ") + ResourceKind<T>::name + " reference " + j.dump());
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
    std::function<Json(const R&, WriteContext&)> write;
    std::function<void(R&, const Json&, ReadContext&)> read;
    std::function<void(R&, const Remapper&)> remap;
  };
  template <class Owner, class M>
  Fields& field(std::string name, M Owner::*member) {
    entries.push_back({name,
                       [member](const R& r, WriteContext& ctx) { return FieldCodec<M>::write(r.*member, ctx); },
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
  static Json write(const R& v, WriteContext& ctx) {
    Json o = Json::object();
    for (auto& e : Fields<R>::table().entries) o[e.name] = e.write(v, ctx);
    return o;
  }
  static void read(R& v, const Json& j, ReadContext& ctx) {
    if (!j.is_object()) {
      ctx.error("expected an object");
      return;
    }
    for (auto& e : Fields<R>::table().entries)
      if (auto it = j.find(e.name); it != j.end()) e.read(v, *it, ctx);
  }
  static void remap(R& v, const Remapper& r) {
    for (auto& e : Fields<R>::table().entries) e.remap(v, r);
  }
};

}  // namespace sv
