// Plain C++ records filled from JSON by key, and written back.
//
// A record lists its fields once, either beside the type:
//
//   struct item {
//     std::string name;
//     int minWidth = 0;
//     std::vector<std::string> textures;
//     static constexpr auto record_fields() {
//       return std::tuple{sv::field("name", &item::name), sv::field("minWidth", &item::minWidth),
//                         sv::field("textures", &item::textures)};
//     }
//   };
//
// or, for a type that cannot be touched, from outside in `template <> struct sv::RecordFields<T>`
// holding a `static constexpr auto fields = std::tuple{...}`.
//
// Reading rules: keys the record does not list are ignored; an absent key or a JSON null
// leaves the member as it was (its default in a fresh record); a key whose value has the
// wrong JSON type, or a number out of the member's range, is a parse error naming the
// source and the path ("menu.json: groups[1].items[0].minWidth: expected an integer, got
// string"). Malformed or truncated text is a parse error with line, column and byte.
//
// Member types: bool, integers (whole-valued JSON floats accepted, range-checked), float,
// double, enums (as their integer), std::string, std::optional<V> (absent stays empty and
// is not written), std::vector<V>, std::map<std::string, V> (a JSON object), and records,
// nested to any depth up to kJsonMaxDepth. Objects written keep the fields' listed order.
//
// The parser itself lives in json_records.cpp; engine code that wants the parsed document
// (nlohmann::json) includes engine/assets/json.h instead.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/result.h"

namespace sv {

// Deeper documents are refused when parsed: deep nesting is the one thing in JSON that can
// exhaust the stack of a recursive consumer.
inline constexpr int kJsonMaxDepth = 256;

template <class T, class M>
struct RecordField {
  std::string_view key;
  M T::*member;
};

template <class T, class M>
constexpr RecordField<T, M> field(std::string_view key, M T::*member) {
  return {key, member};
}

// Fields of a type given from outside:
//   template <> struct sv::RecordFields<T> { static constexpr auto fields = std::tuple{field(...)}; };
template <class T>
struct RecordFields {};

namespace json_detail {
template <class T>
concept FieldsOutside = requires { RecordFields<T>::fields; };
template <class T>
concept FieldsMember = requires { T::record_fields(); };
}  // namespace json_detail

template <class T>
concept JsonRecord = json_detail::FieldsOutside<T> || json_detail::FieldsMember<T>;

template <JsonRecord T>
constexpr auto record_fields_of() {
  if constexpr (json_detail::FieldsOutside<T>)
    return RecordFields<T>::fields;
  else
    return T::record_fields();
}

// A read position in a parsed document; the templates below walk it, the .cpp knows the
// document. Children point at their parent for error paths, so a child must not outlive it.
class JsonIn {
 public:
  bool is_null() const;
  // Each returns false after recording an error at this position.
  bool read_bool(bool& out) const;
  bool read_signed(std::int64_t& out, std::int64_t min, std::int64_t max) const;
  bool read_unsigned(std::uint64_t& out, std::uint64_t max) const;
  bool read_floating(double& out, bool as_float) const;
  bool read_string(std::string& out) const;
  bool array_size(std::size_t& n) const;
  JsonIn element(std::size_t i) const;
  bool expect_object() const;
  std::optional<JsonIn> member(std::string_view key) const;  // nullopt when absent

  template <class F>  // F(std::string_view key, const JsonIn& value) -> bool
  bool for_each_member(F&& f) const {
    auto thunk = [](void* ctx, std::string_view key, const JsonIn& v) { return (*static_cast<F*>(ctx))(key, v); };
    return for_each_member_impl(+thunk, &f);
  }

 private:
  friend struct JsonInAccess;
  JsonIn(const void* node, const JsonIn* parent, std::string_view key, std::size_t index, bool is_index, void* state)
      : node_(node), parent_(parent), key_(key), index_(index), is_index_(is_index), state_(state) {}
  bool fail(const std::string& message) const;
  bool for_each_member_impl(bool (*fn)(void*, std::string_view, const JsonIn&), void* ctx) const;
  std::string path() const;

  const void* node_;
  const JsonIn* parent_;
  std::string_view key_;
  std::size_t index_;
  bool is_index_;
  void* state_;
};

// A write position in a document being built.
class JsonOut {
 public:
  void set_null();
  void set_bool(bool v);
  void set_signed(std::int64_t v);
  void set_unsigned(std::uint64_t v);
  void set_double(double v);
  void set_float(float v);  // shortest text that reads back as the same float
  void set_string(std::string_view v);
  void make_array();
  JsonOut append();  // make_array() first
  void make_object();
  JsonOut member(std::string_view key);  // make_object() first

 private:
  friend struct JsonOutAccess;
  explicit JsonOut(void* node) : node_(node) {}
  void* node_;
};

namespace json_detail {

template <class>
inline constexpr bool always_false = false;
template <class V>
struct is_optional : std::false_type {};
template <class V>
struct is_optional<std::optional<V>> : std::true_type {};
template <class V>
struct is_vector : std::false_type {};
template <class V, class A>
struct is_vector<std::vector<V, A>> : std::true_type {};
template <class V>
struct is_string_map : std::false_type {};
template <class V, class C, class A>
struct is_string_map<std::map<std::string, V, C, A>> : std::true_type {};

template <class V>
bool read_any(const JsonIn& in, V& out) {
  if (in.is_null()) {
    if constexpr (is_optional<V>::value) out.reset();
    return true;
  }
  if constexpr (std::is_same_v<V, bool>) {
    return in.read_bool(out);
  } else if constexpr (std::is_enum_v<V>) {
    std::underlying_type_t<V> raw{};
    if (!read_any(in, raw)) return false;
    out = static_cast<V>(raw);
    return true;
  } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
    std::int64_t v = 0;
    if (!in.read_signed(v, std::numeric_limits<V>::min(), std::numeric_limits<V>::max())) return false;
    out = static_cast<V>(v);
    return true;
  } else if constexpr (std::is_integral_v<V>) {
    std::uint64_t v = 0;
    if (!in.read_unsigned(v, std::numeric_limits<V>::max())) return false;
    out = static_cast<V>(v);
    return true;
  } else if constexpr (std::is_floating_point_v<V>) {
    double v = 0;
    if (!in.read_floating(v, std::is_same_v<V, float>)) return false;
    out = static_cast<V>(v);
    return true;
  } else if constexpr (std::is_same_v<V, std::string>) {
    return in.read_string(out);
  } else if constexpr (is_optional<V>::value) {
    typename V::value_type v{};
    if (!read_any(in, v)) return false;
    out = std::move(v);
    return true;
  } else if constexpr (is_vector<V>::value) {
    std::size_t n = 0;
    if (!in.array_size(n)) return false;
    out.clear();
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      typename V::value_type v{};
      if (!read_any(in.element(i), v)) return false;
      out.push_back(std::move(v));
    }
    return true;
  } else if constexpr (is_string_map<V>::value) {
    out.clear();
    return in.for_each_member([&out](std::string_view key, const JsonIn& value) {
      typename V::mapped_type v{};
      if (!read_any(value, v)) return false;
      out.insert_or_assign(std::string(key), std::move(v));
      return true;
    });
  } else if constexpr (JsonRecord<V>) {
    if (!in.expect_object()) return false;
    return std::apply(
        [&](const auto&... f) {
          auto one = [&](const auto& fd) {
            std::optional<JsonIn> m = in.member(fd.key);
            return !m || read_any(*m, out.*fd.member);
          };
          return (one(f) && ...);
        },
        record_fields_of<V>());
  } else {
    static_assert(always_false<V>, "no JSON reading for this type: list its fields with record_fields()");
  }
}

template <class V>
void write_any(JsonOut out, const V& v) {
  if constexpr (std::is_same_v<V, bool>) {
    out.set_bool(v);
  } else if constexpr (std::is_enum_v<V>) {
    write_any(out, static_cast<std::underlying_type_t<V>>(v));
  } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
    out.set_signed(v);
  } else if constexpr (std::is_integral_v<V>) {
    out.set_unsigned(v);
  } else if constexpr (std::is_same_v<V, float>) {
    out.set_float(v);
  } else if constexpr (std::is_floating_point_v<V>) {
    out.set_double(static_cast<double>(v));
  } else if constexpr (std::is_same_v<V, std::string>) {
    out.set_string(v);
  } else if constexpr (is_optional<V>::value) {
    if (v)
      write_any(out, *v);
    else
      out.set_null();
  } else if constexpr (is_vector<V>::value) {
    out.make_array();
    for (const auto& e : v) write_any(out.append(), static_cast<const typename V::value_type&>(e));
  } else if constexpr (is_string_map<V>::value) {
    out.make_object();
    for (const auto& [key, value] : v) write_any(out.member(key), value);
  } else if constexpr (JsonRecord<V>) {
    out.make_object();
    std::apply(
        [&](const auto&... f) {
          auto one = [&](const auto& fd) {
            const auto& m = v.*fd.member;
            if constexpr (is_optional<std::remove_cvref_t<decltype(m)>>::value) {
              if (!m) return;
            }
            write_any(out.member(fd.key), m);
          };
          (one(f), ...);
        },
        record_fields_of<V>());
  } else {
    static_assert(always_false<V>, "no JSON writing for this type: list its fields with record_fields()");
  }
}

using ReadFn = bool (*)(const JsonIn&, void*);
using WriteFn = void (*)(JsonOut, const void*);
Result<void> read_text(std::string_view text, std::string_view source, ReadFn fn, void* out);
Result<void> read_file(const std::filesystem::path& file, ReadFn fn, void* out);
std::string write_text(WriteFn fn, const void* in, int indent);
Result<void> write_file(const std::filesystem::path& file, WriteFn fn, const void* in, int indent);

template <class T>
bool read_thunk(const JsonIn& in, void* out) {
  return read_any(in, *static_cast<T*>(out));
}
template <class T>
void write_thunk(JsonOut out, const void* in) {
  write_any(out, *static_cast<const T*>(in));
}

}  // namespace json_detail

// Fills `out` from `text`; `source` names the text in errors (a file name, "version
// answer"). On error `out` may be partly filled.
template <class T>
Result<void> from_json_text_into(std::string_view text, T& out, std::string_view source = "JSON text") {
  return json_detail::read_text(text, source, &json_detail::read_thunk<T>, &out);
}

template <class T>
Result<T> from_json_text(std::string_view text, std::string_view source = "JSON text") {
  T out{};
  if (auto ok = from_json_text_into(text, out, source); !ok) return ok.error();
  return out;
}

// Reads and parses a whole file; a missing file is ErrorKind::not_found.
template <class T>
Result<T> read_json_file(const std::filesystem::path& file) {
  T out{};
  if (auto ok = json_detail::read_file(file, &json_detail::read_thunk<T>, &out); !ok) return ok.error();
  return out;
}

// indent < 0: one line; otherwise pretty-printed with that many spaces.
template <class T>
std::string to_json_text(const T& value, int indent = 2) {
  return json_detail::write_text(&json_detail::write_thunk<T>, &value, indent);
}

// Written with write_file_atomic.
template <class T>
Result<void> write_json_file(const std::filesystem::path& file, const T& value, int indent = 2) {
  return json_detail::write_file(file, &json_detail::write_thunk<T>, &value, indent);
}

}  // namespace sv
