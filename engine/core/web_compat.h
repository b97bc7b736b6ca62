// What the web build's standard library (libc++ 13) still lacks and the code uses, given
// the standard's meaning; the build includes this header before every source. Only the
// floating-point std::to_chars / from_chars are missing (the desktop's
// libstdc++ has them): the shortest %g text that reads back to the same value is what the
// standard specifies for the plain overload.
#pragma once
#ifdef __EMSCRIPTEN__
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace sv::web_compat {
template <class T>
std::to_chars_result shortest_chars(char* first, char* last, T value) {
  char text[40];
  int n = 0;
  for (int precision = 1; precision <= 17; ++precision) {
    n = std::snprintf(text, sizeof text, "%.*g", precision, static_cast<double>(value));
    if (static_cast<T>(std::strtod(text, nullptr)) == value) break;
  }
  if (n < 0 || n > last - first) return {last, std::errc::value_too_large};
  std::memcpy(first, text, static_cast<std::size_t>(n));
  return {first + n, std::errc{}};
}
template <class T>
std::from_chars_result read_chars(const char* first, const char* last, T& value) {
  char text[64];
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(last - first), sizeof text - 1);
  std::memcpy(text, first, n);
  text[n] = 0;
  // from_chars takes no leading space or plus sign, strtod does.
  if (n == 0 || text[0] == ' ' || text[0] == '+' || text[0] == '\t') return {first, std::errc::invalid_argument};
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (end == text) return {first, std::errc::invalid_argument};
  if (errno == ERANGE) return {first + (end - text), std::errc::result_out_of_range};
  value = static_cast<T>(v);
  return {first + (end - text), std::errc{}};
}
}  // namespace sv::web_compat

namespace std {
inline to_chars_result to_chars(char* first, char* last, double value) {
  return sv::web_compat::shortest_chars(first, last, value);
}
inline to_chars_result to_chars(char* first, char* last, float value) {
  return sv::web_compat::shortest_chars(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, double& value) {
  return sv::web_compat::read_chars(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, float& value) {
  return sv::web_compat::read_chars(first, last, value);
}
}  // namespace std
#endif
