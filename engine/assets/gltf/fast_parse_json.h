// Part of the fast glTF parse (fast_parse.cpp); not a public header.
//
// simdjson's elements read as nlohmann/json would have made them for tinygltf: integers
// and numbers of the same kinds, objects with the last of a repeated key, keys cut at a
// NUL refused; and an object read field by field, where anything doubtful throws Unsure
// (the parse then gives the file to tinygltf).
#pragma once
#include <simdjson.h>
#include <tiny_gltf.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sv::gltf::fast {

namespace dom = simdjson::dom;
using Type = dom::element_type;

struct Unsure {};

[[noreturn]] inline void unsure() { throw Unsure{}; }

inline std::uint32_t u32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// ---- values ------------------------------------------------------------------------------

// Copies out of simdjson's results: a range-for straight over get_array().value_unsafe()
// would walk a temporary that is gone.
inline dom::array array_of(dom::element e) {
  dom::array a;
  if (e.get_array().get(a) != simdjson::SUCCESS) unsure();
  return a;
}
inline dom::object object_of(dom::element e) {
  dom::object o;
  if (e.get_object().get(o) != simdjson::SUCCESS) unsure();
  return o;
}

inline bool is_int(dom::element e) { return e.type() == Type::INT64 || e.type() == Type::UINT64; }

// nlohmann's get<int64_t> then tinygltf's cast to int, for either integer kind.
inline int as_int(dom::element e) {
  if (e.type() == Type::INT64) return static_cast<int>(e.get_int64().value_unsafe());
  if (e.type() == Type::UINT64) return static_cast<int>(static_cast<std::int64_t>(e.get_uint64().value_unsafe()));
  unsure();
}

inline std::size_t as_unsigned(dom::element e) {
  if (e.type() == Type::INT64) {
    const std::int64_t v = e.get_int64().value_unsafe();
    if (v < 0) unsure();
    return static_cast<std::size_t>(v);
  }
  if (e.type() == Type::UINT64) return static_cast<std::size_t>(e.get_uint64().value_unsafe());
  unsure();
}

inline std::optional<double> number(dom::element e) {
  switch (e.type()) {
    case Type::INT64: return static_cast<double>(e.get_int64().value_unsafe());
    case Type::UINT64: return static_cast<double>(e.get_uint64().value_unsafe());
    case Type::DOUBLE: return e.get_double().value_unsafe();
    default: return std::nullopt;
  }
}

inline double as_number(dom::element e) {
  if (auto n = number(e)) return *n;
  unsure();
}

inline std::string as_string(dom::element e) {
  if (e.type() != Type::STRING) unsure();
  return std::string(e.get_string().value_unsafe());
}

// tinygltf takes keys through c_str(): one with a NUL in it would be cut short.
inline std::string key_of(std::string_view k) {
  if (k.find('\0') != std::string_view::npos) unsure();
  return std::string(k);
}

// An object's members by key, the last of a repeated key winning, in key order: the object
// nlohmann would have made.
inline std::map<std::string, dom::element> members(dom::object o) {
  std::map<std::string, dom::element> out;
  for (auto field : o) out.insert_or_assign(key_of(field.key), field.value);
  return out;
}

inline tinygltf::Value to_value(dom::element e) {
  switch (e.type()) {
    case Type::OBJECT: {
      tinygltf::Value::Object object;
      for (auto& [k, v] : members(object_of(e))) {
        tinygltf::Value entry = to_value(v);
        if (entry.Type() != tinygltf::NULL_TYPE) object.emplace(k, std::move(entry));
      }
      return object.empty() ? tinygltf::Value() : tinygltf::Value(std::move(object));
    }
    case Type::ARRAY: {
      dom::array a = array_of(e);
      tinygltf::Value::Array array;
      array.reserve(a.size());
      for (dom::element x : a) {
        tinygltf::Value entry = to_value(x);
        if (entry.Type() != tinygltf::NULL_TYPE) array.push_back(std::move(entry));
      }
      return array.empty() ? tinygltf::Value() : tinygltf::Value(std::move(array));
    }
    case Type::STRING: return tinygltf::Value(std::string(e.get_string().value_unsafe()));
    case Type::BOOL: return tinygltf::Value(e.get_bool().value_unsafe());
    case Type::INT64:
    case Type::UINT64: return tinygltf::Value(as_int(e));
    case Type::DOUBLE: return tinygltf::Value(e.get_double().value_unsafe());
    case Type::NULL_VALUE: break;
  }
  return {};
}

// ---- objects read field by field -------------------------------------------------------------

class Obj {
 public:
  explicit Obj(dom::element e) {
    if (e.type() != Type::OBJECT) unsure();
    o_ = object_of(e);
  }
  dom::object raw() const { return o_; }

  std::optional<dom::element> get(std::string_view key) const {
    std::optional<dom::element> found;
    for (auto field : o_)
      if (field.key == key) {
        if (found) unsure();
        found = field.value;
      }
    return found;
  }
  dom::element need(std::string_view key) const {
    if (auto e = get(key)) return *e;
    unsure();
  }

  void opt(std::string_view key, int& out) const {
    if (auto e = get(key)) out = as_int(*e);
  }
  void opt(std::string_view key, std::size_t& out) const {
    if (auto e = get(key)) out = as_unsigned(*e);
  }
  void opt(std::string_view key, double& out) const {
    if (auto e = get(key)) out = as_number(*e);
  }
  void opt(std::string_view key, bool& out) const {
    if (auto e = get(key)) {
      if (e->type() != Type::BOOL) unsure();
      out = e->get_bool().value_unsafe();
    }
  }
  void opt(std::string_view key, std::string& out) const {
    if (auto e = get(key)) out = as_string(*e);
  }
  // True when the array is there.
  bool opt(std::string_view key, std::vector<double>& out) const {
    auto e = get(key);
    if (!e) return false;
    if (e->type() != Type::ARRAY) unsure();
    out.clear();
    for (dom::element x : array_of(*e)) out.push_back(as_number(x));
    return true;
  }
  bool opt(std::string_view key, std::vector<int>& out) const {
    auto e = get(key);
    if (!e) return false;
    if (e->type() != Type::ARRAY) unsure();
    out.clear();
    for (dom::element x : array_of(*e)) out.push_back(as_int(x));
    return true;
  }
  template <class T>
  T req(std::string_view key) const {
    if (!get(key)) unsure();
    T v{};
    opt(key, v);
    return v;
  }

  // extras and extensions, as tinygltf keeps them.
  template <class T>
  void common(T& t) const {
    if (auto e = get("extras")) t.extras = to_value(*e);
    extensions(t.extensions);
  }
  void extensions(tinygltf::ExtensionMap& out) const {
    auto e = get("extensions");
    if (!e || e->type() != Type::OBJECT) return;
    tinygltf::ExtensionMap map;
    for (auto& [k, v] : members(object_of(*e))) {
      if (v.type() != Type::OBJECT) continue;
      tinygltf::Value value = to_value(v);
      if (value.Type() == tinygltf::NULL_TYPE && !k.empty()) value = tinygltf::Value(tinygltf::Value::Object{});
      map[k] = std::move(value);
    }
    out = std::move(map);
  }

 private:
  dom::object o_;
};

// Each object of a top-level array; a member that is not an array is passed over, as
// tinygltf does.
template <class F>
void each(const Obj& root, std::string_view key, F&& f) {
  auto e = root.get(key);
  if (!e || e->type() != Type::ARRAY) return;
  for (dom::element x : array_of(*e)) f(Obj(x));
}

}  // namespace sv::gltf::fast
