// Expected failures (network, parsing, hash mismatch, refused names) travel as values:
// a Result holds either the value or an Error saying what failed and where. It must be
// looked at ([[nodiscard]]): a failure dropped unread is a fault hidden.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace sv {

enum class ErrorKind {
  none,
  io,           // a file could not be read or written
  parse,        // malformed or truncated text / binary
  refused_name, // a name from outside tried to leave its root
  network,      // no connection, timeout, TLS failure
  http_status,  // the server answered with an error status
  hash_mismatch,
  not_found,
  invalid,      // well-formed but unusable input
  cancelled,
};

const char* to_string(ErrorKind kind);

struct Error {
  ErrorKind kind = ErrorKind::none;
  std::string message;
  int status = 0;  // HTTP status where one was received
  // A network error in which the other side never answered (no connection, no route, a
  // time-out), as opposed to one that answered wrongly (a certificate that does not
  // validate, a cut or oversized body): only the first may be taken for "offline".
  bool no_answer = false;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : e_(std::move(error)) {}
  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *e_; }

 private:
  std::optional<Error> e_;
};

[[nodiscard]] inline Error make_error(ErrorKind kind, std::string message, int status = 0) {
  return Error{kind, std::move(message), status};
}

}  // namespace sv
