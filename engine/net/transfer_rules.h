// What every transfer of the net module obeys, whichever client carries it (curl on the
// desktop, the browser's fetch() in the web build), private to engine/net: the checks of a
// request before anything is sent, the limits it runs with, the body bound and the error
// texts. Nothing here knows how bytes move.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/result.h"
#include "engine/net/net.h"

namespace sv::net::detail {

// The limits a transfer runs with: its own options where set, the process-wide ones else.
struct EffectiveLimits {
  double connect_timeout_seconds = 0;
  double idle_timeout_seconds = 0;
  double request_timeout_seconds = 0;
  std::int64_t max_body_bytes = 0;  // 0: no bound
};
EffectiveLimits effective_limits(const HttpOptions& options, bool to_file);

// A header that would split into two lines on the wire is refused rather than sent.
std::optional<std::string> check_headers(const Headers& headers);
// Why a request cannot be sent as it stands (no URL, a bad method, a body on a GET or HEAD,
// a bad header), or nothing. `what` names it in the text ("GET https://h/x").
std::optional<Error> check_request(const std::string& what, const std::string& method, const std::string& url,
                                   const std::string& body, const Headers& headers);

// Whether `more` bytes after `received` would pass the body bound, checked against the
// announced length too (negative: none announced), so that an oversized answer ends before
// its first byte is kept.
bool exceeds_bound(const EffectiveLimits& limits, std::int64_t received, std::size_t more, std::int64_t announced);

// "%g" seconds, as the time-out texts give them.
std::string seconds_text(double seconds);

// `said`: the status as the server gave it ("404 Not Found", or the bare number).
Error http_status_error(const std::string& what, long status, const std::string& said);
Error cancelled_error(const std::string& what);
Error too_large_error(const std::string& what, std::int64_t limit);
Error truncated_error(const std::string& what, std::int64_t received, std::int64_t total);
Error idle_error(const std::string& what, double limit_seconds);
// The time-outs a client measures itself (curl words its own).
Error connect_timeout_error(const std::string& what, double limit_seconds);
Error request_timeout_error(const std::string& what, double limit_seconds);

}  // namespace sv::net::detail
