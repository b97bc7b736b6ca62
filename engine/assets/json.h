// The parsed JSON document, for engine code that needs more than records (screen files,
// glTF extras). Includes nlohmann/json: app/ code uses json_records.h instead.
#pragma once
#include <nlohmann/json.hpp>

#include "engine/assets/json_records.h"

namespace sv {

// Strict JSON (no comments, nothing after the value, at most kJsonMaxDepth levels).
// Malformed or truncated text: ErrorKind::parse with source, line, column and byte.
Result<nlohmann::json> parse_json(std::string_view text, std::string_view source = "JSON text");

namespace json_detail {
Result<void> read_document(const nlohmann::json& doc, std::string_view source, ReadFn fn, void* out);
nlohmann::json write_document(WriteFn fn, const void* in);
}  // namespace json_detail

// The record rules of json_records.h over an already parsed document.
template <class T>
Result<T> from_json_value(const nlohmann::json& doc, std::string_view source = "JSON value") {
  T out{};
  if (auto ok = json_detail::read_document(doc, source, &json_detail::read_thunk<T>, &out); !ok) return ok.error();
  return out;
}

template <class T>
nlohmann::json to_json_value(const T& value) {
  return json_detail::write_document(&json_detail::write_thunk<T>, &value);
}

}  // namespace sv
