#include "app/catalogue/records.h"

#include <optional>

namespace sv::app {

sv::Result<Version> Version::Parse(std::string_view json) {
  // Read as optional so that a bare `null` is told apart from an object without the key:
  // only an object is a version answer.
  auto parsed = sv::from_json_text<std::optional<Version>>(json, "version answer");
  if (!parsed) return parsed.error();
  if (!parsed.value()) return sv::make_error(sv::ErrorKind::parse, "version answer: expected an object, got null");
  return *parsed.value();
}

}  // namespace sv::app
