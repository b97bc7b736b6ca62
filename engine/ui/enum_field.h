// Enum fields of the interface types are authored by name ("LeftToRight") or by number.
#pragma once
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/field.h"

// SV_UI_ENUM_CODEC(Type, {Type::a, "A"}, ...) in namespace sv.
#define SV_UI_ENUM_CODEC(Type, ...)                                                               \
  template <>                                                                                     \
  struct FieldCodec<Type, void> {                                                                 \
    static constexpr std::pair<Type, std::string_view> names[] = {__VA_ARGS__};                   \
    static void write(const Type& v, Json& out, WriteContext&) {                                  \
      for (auto& [e, n] : names)                                                                  \
        if (e == v) {                                                                             \
          field_json::set_string(out, n);                                                         \
          return;                                                                                 \
        }                                                                                         \
      field_json::set_signed(out, static_cast<long long>(v));                                     \
    }                                                                                             \
    static void read(Type& v, const Json& j, ReadContext& ctx) {                                  \
      long long i = 0;                                                                            \
      if (field_json::get_integer(j, i)) {                                                        \
        v = static_cast<Type>(i);                                                                 \
        return;                                                                                   \
      }                                                                                           \
      if (const std::string* s = field_json::get_string(j))                                       \
        for (auto& [e, n] : names)                                                                \
          if (*s == n) {                                                                          \
            v = e;                                                                                \
            return;                                                                               \
          }                                                                                       \
      ctx.error("unknown " #Type " " + field_json::dump(j));                                      \
    }                                                                                             \
    static void remap(Type&, const Remapper&) {}                                                  \
  };
