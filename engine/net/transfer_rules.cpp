// The settings, checks, limits and error texts every client of the module shares.
#include "engine/net/transfer_rules.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace sv::net {

namespace {

// Guards both settings below. The getters return copies made under it, so a caller's value cannot
// change while it is being read.
std::mutex g_settings_mutex;
std::string g_ca_bundle;
Limits g_limits;

// Plain ASCII arithmetic, independent of the locale: bytes outside A-Z, UTF-8 ones included, come
// back unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool has_line_break(std::string_view s) {
  // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
  // would end before it. A NUL matters because header lines reach curl as C strings and would be
  // cut there.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

// The pointer leads into `headers`, so it is good only until that vector is changed or destroyed.
const std::string* find_header(const Headers& headers, std::string_view name) {
  for (const Header& h : headers)
    if (iequals(h.name, name)) return &h.value;
  return nullptr;
}

void set_ca_bundle(std::string path) {
  std::lock_guard lock(g_settings_mutex);
  g_ca_bundle = std::move(path);
}

std::string ca_bundle() {
  std::lock_guard lock(g_settings_mutex);
  return g_ca_bundle;
}

void set_limits(const Limits& limits) {
  std::lock_guard lock(g_settings_mutex);
  g_limits = limits;
}

Limits limits() {
  std::lock_guard lock(g_settings_mutex);
  return g_limits;
}

namespace detail {

EffectiveLimits effective_limits(const HttpOptions& o, bool to_file) {
  // One snapshot for the whole function: a set_limits() on another thread cannot mix old and new
  // values within a transfer.
  const Limits g = limits();
  // With a global of 60, an own value of -1 gives 60, 5 gives 5 and 0 gives 0. A negative global
  // is raised to 0, so no negative limit leaves this function.
  auto pick = [](double own, double global) { return own >= 0 ? own : std::max(0.0, global); };
  EffectiveLimits out;
  out.connect_timeout_seconds = pick(o.connect_timeout_seconds, g.connect_timeout_seconds);
  out.idle_timeout_seconds = pick(o.stall_timeout_seconds, g.idle_timeout_seconds);
  out.request_timeout_seconds = pick(o.timeout_seconds, g.request_timeout_seconds);
  const std::int64_t global_bytes = to_file ? g.max_file_bytes : g.max_body_bytes;
  out.max_body_bytes = o.max_body_bytes >= 0 ? o.max_body_bytes : std::max<std::int64_t>(0, global_bytes);
  return out;
}

std::optional<std::string> check_headers(const Headers& headers) {
  for (const Header& h : headers) {
    // A colon or space inside the name would move the point where the receiver splits name from
    // value. An empty value passes; append_headers() has a special form for it.
    if (h.name.empty() || h.name.find(':') != std::string::npos || has_line_break(h.name) ||
        h.name.find(' ') != std::string::npos)
      return "bad header name \"" + h.name + "\"";
    if (has_line_break(h.value)) return "bad value of header \"" + h.name + "\"";
  }
  return std::nullopt;
}

std::optional<Error> check_request(const std::string& what, const std::string& method, const std::string& url,
                                   const std::string& body, const Headers& headers) {
  // Tested first and worded with the method alone, since `what` is built from method and URL and
  // would have nothing to show after the method.
  if (url.empty()) return make_error(ErrorKind::invalid, method + " request with an empty URL");
  // Upper case only, so the exact comparisons with "GET" and "HEAD" below cannot be passed by
  // writing "get".
  if (method.empty() || method.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos)
    return make_error(ErrorKind::invalid, what + ": bad method \"" + method + "\"");
  if ((method == "GET" || method == "HEAD") && !body.empty())
    return make_error(ErrorKind::invalid, what + ": a " + method + " request carries no body");
  if (auto bad = check_headers(headers)) return make_error(ErrorKind::invalid, what + ": " + *bad);
  return std::nullopt;
}

// Reaching the bound exactly is allowed: with a bound of 100, 90 received and 10 more pass, 11
// more do not. An announced -1 never exceeds a bound, so an answer of unknown length is stopped by
// the running count alone.
bool exceeds_bound(const EffectiveLimits& limits, std::int64_t received, std::size_t more, std::int64_t announced) {
  if (limits.max_body_bytes <= 0) return false;
  if (received + static_cast<std::int64_t>(more) > limits.max_body_bytes) return true;
  return announced > limits.max_body_bytes;
}

std::string seconds_text(double seconds) {
  char text[32];
  // %g drops trailing zeros: 20.0 reads "20" and 0.5 reads "0.5". Its six significant digits and
  // exponent fit well within the buffer.
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

Error http_status_error(const std::string& what, long status, const std::string& said) {
  return make_error(ErrorKind::http_status, what + ": server answered " + said, static_cast<int>(status));
}

Error cancelled_error(const std::string& what) { return make_error(ErrorKind::cancelled, what + ": cancelled"); }

Error too_large_error(const std::string& what, std::int64_t limit) {
  return make_error(ErrorKind::invalid, what + ": answer larger than " + std::to_string(limit) + " bytes");
}

Error truncated_error(const std::string& what, std::int64_t received, std::int64_t total) {
  return make_error(ErrorKind::network, what + ": truncated response: received " + std::to_string(received) + " of " +
                                            std::to_string(total) + " bytes");
}

Error idle_error(const std::string& what, double limit_seconds) {
  Error e = make_error(ErrorKind::network, what + ": timed out: nothing received for " + seconds_text(limit_seconds) + " s");
  // Marks the failure as silence from the other side, which the error kind alone does not tell:
  // truncated_error() is of kind network too.
  e.no_answer = true;
  return e;
}

Error connect_timeout_error(const std::string& what, double limit_seconds) {
  Error e = make_error(ErrorKind::network, what + ": timed out: no answer within " + seconds_text(limit_seconds) + " s");
  e.no_answer = true;
  return e;
}

// Leaves no_answer as make_error() set it, because this limit can also run out while bytes are
// still arriving.
Error request_timeout_error(const std::string& what, double limit_seconds) {
  return make_error(ErrorKind::network, what + ": timed out after " + seconds_text(limit_seconds) + " s");
}

}  // namespace detail
}  // namespace sv::net
