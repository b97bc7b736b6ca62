/*
 * Gives each ErrorKind a fixed English label for messages, as a string literal that the caller
 * need not free.
 */
#include "engine/core/result.h"

namespace sv {

const char* to_string(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::none: return "none";
    case ErrorKind::io: return "io";
    case ErrorKind::parse: return "parse";
    case ErrorKind::refused_name: return "refused name";
    case ErrorKind::network: return "network";
    case ErrorKind::http_status: return "http status";
    case ErrorKind::hash_mismatch: return "hash mismatch";
    case ErrorKind::not_found: return "not found";
    case ErrorKind::invalid: return "invalid";
    case ErrorKind::cancelled: return "cancelled";
  }
  // Reached for a value outside the enumerators, such as a bad cast from int.
  return "unknown";
}

}  // namespace sv
