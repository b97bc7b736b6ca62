// A small dynamic value: the argument a widget passes to a bound handler, or the static
// argument authored with a binding.
#pragma once
#include <string>
#include <variant>

#include "engine/core/object.h"

namespace sv {

using Value = std::variant<std::monostate, bool, int, float, std::string, Ref<Object>>;

inline bool has_value(const Value& v) { return v.index() != 0; }
float value_as_float(const Value& v);
int value_as_int(const Value& v);
bool value_as_bool(const Value& v);
std::string value_as_string(const Value& v);

}  // namespace sv
