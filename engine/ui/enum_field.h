// Enum fields of the interface types are authored by name ("LeftToRight") or by number.
#pragma once
#include <string_view>
#include <utility>

#include "engine/core/field.h"

// SV_UI_ENUM_CODEC(Type, {Type::a, "A"}, ...) in namespace sv.
#define SV_UI_ENUM_CODEC(Type, ...)                                                               \
  template <>                                                                                     \
  struct FieldCodec<Type, void> {                                                                 \
    static constexpr std::pair<Type, std::string_view> names[] = {__VA_ARGS__};                   \
    static Json write(const Type& v, WriteContext&) {                                             \
      for (auto& [e, n] : names)                                                                  \
        if (e == v) return std::string(n);                                                        \
      return static_cast<long long>(v);                                                           \
    }                                                                                             \
    static void read(Type& v, const Json& j, ReadContext& ctx) {                                  \
      if (j.is_number_integer()) {                                                                \
        v = static_cast<Type>(j.get<long long>());                                                \
        return;                                                                                   \
      }                                                                                           \
      if (j.is_string())                                                                          \
        for (auto& [e, n] : names)                                                                \
          if (j.get_ref<const std::string&>() == n) {                                             \
            v = e;                                                                                \
            return;                                                                               \
          }                                                                                       \
      ctx.error("unknown " #Type " " + j.dump());                                                 \
    }                                                                                             \
    static void remap(Type&, const Remapper&) {}                                                  \
  };
