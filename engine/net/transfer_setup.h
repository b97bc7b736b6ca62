// What every curl transfer of the net module shares, private to engine/net: library set-up,
// TLS validation, the redirect policy, the response head and curl's errors; the rules any
// client obeys (limits, checks, texts) are in transfer_rules.h. curl stays inside engine/net;
// nothing outside includes this header.
#pragma once
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/result.h"
#include "engine/net/net.h"
#include "engine/net/transfer_rules.h"

namespace sv::net::detail {

CURLcode global_init();

// The transfer's own CA file, else the process-wide setting.
std::string effective_ca(const std::string& own);

// The status line and headers of the latest response (a redirect or a 100 starts afresh).
struct ResponseHead {
  std::string status_line;
  Headers headers;

  void add_line(std::string_view line);
  // "404 Not Found" out of "HTTP/1.1 404 Not Found".
  std::string status_text(long status) const;
};
size_t on_header_line(char* data, size_t size, size_t count, void* user);

// "<what>: <curl's own words>", e.g. "GET https://h/x: SSL certificate problem: ...".
// `head` (may be null) lets a refused redirect name where it wanted to go.
Error curl_error(const std::string& what, CURLcode code, const char* errbuf, const ResponseHead* head = nullptr);
Error http_status_error(const std::string& what, long status, const ResponseHead& head);

// The idle limit, measured from the last byte that moved either way (curl's own low-speed
// check averages over several seconds, so a stall would run seconds past its limit).
struct IdleWatch {
  double limit_seconds = 0;
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  curl_off_t down = 0, up = 0;
  bool expired = false;
};

// Options every transfer shares: address, TLS validation (always on), limits, redirects
// (to https only). `idle` must outlive the transfer.
CURLcode configure(CURL* e, const std::string& url, const EffectiveLimits& limits, const std::string& ca,
                   char* errbuf, IdleWatch& idle);

// Appends `headers` to a curl list; false when curl ran out of memory.
bool append_headers(curl_slist*& list, const Headers& headers);

std::int64_t content_length(CURL* e);
long response_code(CURL* e);

// exceeds_bound() with the length the answer announced.
bool exceeds_bound(const EffectiveLimits& limits, CURL* e, std::int64_t received, std::size_t more);

// The two halves of shutdown(), one per file.
void shutdown_downloads();
void shutdown_hub();

}  // namespace sv::net::detail
