/*
 * Converts a Value to a plain type, falling back to zero, false or empty text when the held type
 * has no conversion.
 */
#include "engine/core/value.h"

#include <cmath>

namespace sv {

float value_as_float(const Value& v) {
  if (auto* f = std::get_if<float>(&v)) return *f;
  if (auto* i = std::get_if<int>(&v)) return static_cast<float>(*i);
  if (auto* b = std::get_if<bool>(&v)) return *b ? 1.0f : 0.0f;
  if (auto* s = std::get_if<std::string>(&v)) {
    try {
      // Reads a leading number, so "12px" gives 12; text without one throws and becomes 0.
      return std::stof(*s);
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

int value_as_int(const Value& v) {
  if (auto* i = std::get_if<int>(&v)) return *i;
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
  return static_cast<int>(std::lround(value_as_float(v)));
}

bool value_as_bool(const Value& v) {
  if (auto* b = std::get_if<bool>(&v)) return *b;
  // Exact match: "True" and "2" are false.
  if (auto* s = std::get_if<std::string>(&v)) return *s == "true" || *s == "1";
  if (auto* r = std::get_if<Ref<Object>>(&v)) return bool(*r);
  return value_as_float(v) != 0;
}

std::string value_as_string(const Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* i = std::get_if<int>(&v)) return std::to_string(*i);
  if (auto* f = std::get_if<float>(&v)) {
    // Six decimals, so 1.5 becomes "1.500000".
    std::string s = std::to_string(*f);
    return s;
  }
  if (auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  return {};
}

}  // namespace sv
